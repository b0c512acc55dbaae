/*
 * Assembles the management view from a toolbar, a scrolling column with two panels and a status
 * row, and keeps them in step with one model. Model signals and changes of page or destination end
 * in sync(), which hands the current state to each part. Clicks travel the other way, through a
 * forwarder to whatever object m_actions holds. Colours take a separate path: a palette or
 * appearance change reaches applyColors(), which derives the colours from the application's
 * palette and spreads them over the tree.
 */
#include "ManagerView.h"

#include "AccountPanel.h"
#include "AdaptiveLayouts.h"
#include "Appearance.h"
#include "BuildConfig.h"
#include "DesktopAppearance.h"
#include "Fonts.h"
#include "IntegrationPanel.h"
#include "ManagerActions.h"
#include "ManagerButtons.h"
#include "ManagerCard.h"
#include "ManagerModel.h"
#include "ManagerToolbar.h"
#include "UrlOpener.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Hands every call to the actions of the moment, so they can be replaced after the panels
// took their reference.
class ForwardingActions : public ManagerActions {
public:
    // Binds to the owning pointer itself, not to the object it holds at the time. Each call
    // therefore reaches whatever the pointer holds at that moment, which must not be null.
    explicit ForwardingActions(std::unique_ptr<ManagerActions>& target) : m_target(target) {}
    void installCodex() override { m_target->installCodex(); }
    void importCodex() override { m_target->importCodex(); }
    void launchCodex() override { m_target->launchCodex(); }
    void importDesktop() override { m_target->importDesktop(); }
    void openDesktop() override { m_target->openDesktop(); }
    void refresh() override { m_target->refresh(); }
    void showPortal(const std::optional<QString>& anchor) override { m_target->showPortal(anchor); }
    void openAgentPage() override { m_target->openAgentPage(); }

private:
    std::unique_ptr<ManagerActions>& m_target;
};

ManagerPage pageOf(PageLayout::Mode mode) {
    switch (mode) {
    case PageLayout::Mode::integration:
        return ManagerPage::integrations;
    case PageLayout::Mode::account:
        return ManagerPage::account;
    case PageLayout::Mode::overview:
        break;
    }
    return ManagerPage::overview;
}

PageLayout::Mode modeOf(ManagerPage page) {
    // Searches for the mode that pageOf() maps to this page, so the pairing is written down once.
    // A new mode must be added to this list as well.
    for (PageLayout::Mode mode :
         {PageLayout::Mode::overview, PageLayout::Mode::integration, PageLayout::Mode::account}) {
        if (pageOf(mode) == page)
            return mode;
    }
    return PageLayout::Mode::overview;
}

} // namespace

ManagerView::ManagerView(ManagerModel* model, UrlOpener& urls, std::function<void()> backToChat,
                         QWidget* parent)
    : QWidget(parent), m_model(model),
      m_actions(std::make_unique<ModelActions>(*model, urls, BuildConfig::agentPage())) {
    setObjectName(QStringLiteral("ManagerView"));
    setMinimumSize(760, 580);
    setAutoFillBackground(true);
    Fonts::apply(this, 13);
    // Made before the toolbar and the panels, which are handed a reference to it.
    m_forwarder = std::make_unique<ForwardingActions>(m_actions);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new ManagerToolbar(*m_forwarder, std::move(backToChat), this);
    connect(m_toolbar, &ManagerToolbar::pageChosen, this, &ManagerView::setPage);
    layout->addWidget(m_toolbar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pageColumn"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);

    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pageContent"));
    auto* centred = new CentredLayout(960, content);
    centred->setContentsMargins(32, 24, 32, 26);
    auto* column = new QWidget(content);
    centred->addWidget(column);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(17);

    m_pageHost = new QWidget(column);
    m_integration = new IntegrationPanel(*model, *m_forwarder, m_pageHost);
    connect(m_integration, &IntegrationPanel::destinationChosen, this,
            &ManagerView::setDestination);
    m_account = new AccountPanel(*m_forwarder, m_pageHost);
    m_pageLayout = new PageLayout(m_integration, m_account, m_pageHost);
    items->addWidget(m_pageHost);
    m_status = new OperationStatus(column);
    items->addWidget(m_status);
    items->addStretch(1);
    m_scroll->setWidget(content);

    // Ctrl+Shift and the page's digit. Under X11 the key of a shifted digit arrives as the
    // layout's symbol ("!" on a US keyboard); Qt also tries the unshifted key, which is what
    // the sequence names.
    for (ManagerPage page : ManagerPages::all()) {
        // The digit character is turned back into a number and added to Key_0: account has '3', so
        // the key is Key_3 and the sequence Ctrl+Shift+3.
        auto* shortcut =
            new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT |
                                       Qt::Key(Qt::Key_0 + ManagerPages::digit(page).digitValue())),
                          this);
        connect(shortcut, &QShortcut::activated, this, [this, page] { setPage(page); });
    }

    // Every listed signal leads to a full sync(), so a new model signal that affects the view has
    // to join this list.
    const auto resync = [this] { sync(); };
    for (auto signal : {&ManagerModel::accountNameChanged, &ManagerModel::accountStateChanged,
                        &ManagerModel::balanceChanged, &ManagerModel::modelsChanged,
                        &ManagerModel::selectedModelChanged, &ManagerModel::installationChanged,
                        &ManagerModel::isInstalledChanged, &ManagerModel::desktopAvailableChanged,
                        &ManagerModel::busyChanged, &ManagerModel::statusChanged,
                        &ManagerModel::importedModelChanged})
        connect(model, signal, this, resync);

    // Colours come after the whole tree exists, since applyColors() uses the toolbar and the
    // scroll area and visits the children present at that moment.
    applyColors();
    sync();
}

ManagerView::~ManagerView() = default;

void ManagerView::setAppearance(const DesktopAppearance* appearance) {
    // Dropping the old connections first keeps a replaced appearance object from still triggering
    // applyColors().
    if (m_appearance)
        disconnect(m_appearance, nullptr, this, nullptr);
    m_appearance = appearance;
    if (appearance)
        connect(appearance, &DesktopAppearance::changed, this, &ManagerView::applyColors);
    // Runs for a null appearance too, in which case increased contrast counts as off.
    applyColors();
}

void ManagerView::setActions(std::unique_ptr<ManagerActions> actions) {
    // A null argument keeps the present actions, so the forwarder still has a target. Replacing
    // them destroys the old object at once, so this must not be called from within one of its
    // methods.
    if (actions)
        m_actions = std::move(actions);
}

void ManagerView::setPage(Page page) {
    if (m_page == page)
        return;
    m_page = page;
    sync();
}

void ManagerView::setDestination(Destination destination) {
    if (m_destination == destination)
        return;
    m_destination = destination;
    sync();
}

bool ManagerView::overviewSideBySide() const {
    return m_page == Page::overview && m_pageLayout->sideBySide(m_pageHost->width());
}

void ManagerView::sync() {
    m_toolbar->sync(*m_model, m_page);
    m_integration->sync(IntegrationRules::Facts::of(*m_model, m_destination));
    m_account->sync(*m_model);
    m_status->sync(*m_model);
    m_status->setVisible(OperationStatus::wanted(*m_model));
    // The overview shows both panels; each of the other pages hides the panel that is not its own.
    m_integration->setVisible(m_page != Page::account);
    m_account->setVisible(m_page != Page::integrations);
    m_pageLayout->setMode(modeOf(m_page));
}

bool ManagerView::event(QEvent* event) {
    // The application's palette says light or dark. Its change reaches every widget, but as a
    // change of our own palette only when a role we leave alone differs; our own setPalette()
    // calls are ignored.
    if (!m_applyingColors && (event->type() == QEvent::PaletteChange ||
                              event->type() == QEvent::ApplicationPaletteChange))
        applyColors();
    return QWidget::event(event);
}

void ManagerView::applyColors() {
    // Light or dark is read from the application's palette, because the view's own is overwritten
    // below with the colours derived from it.
    const QPalette outside = QApplication::palette();
    ManagerColors colors;
    colors.dark = Appearance::isDark(outside);
    colors.highContrast = m_appearance && m_appearance->highContrast();
    // The flag forces the first run through: a default ManagerColors equals the light result, so
    // comparing colours alone could return before the palette was ever set.
    if (m_colorsApplied && colors == m_colors)
        return;
    m_colorsApplied = true;
    m_colors = colors;
    m_applyingColors = true;
    QPalette palette = outside;
    palette.setColor(QPalette::Window, colors.canvas());
    palette.setColor(QPalette::WindowText, colors.ink());
    palette.setColor(QPalette::Base, colors.cardFill());
    palette.setColor(QPalette::Text, colors.ink());
    palette.setColor(QPalette::Button, colors.cardFill());
    palette.setColor(QPalette::ButtonText, colors.ink());
    palette.setColor(QPalette::Highlight, colors.accent());
    palette.setColor(QPalette::HighlightedText, colors.canvas());
    palette.setColor(QPalette::Light, colors.cardFill());
    palette.setColor(QPalette::Mid, colors.line());
    palette.setColor(QPalette::Dark, colors.line());
    palette.setColor(QPalette::PlaceholderText, colors.muted());
    // A disabled control must read as one: its text in the secondary colour, not in ink.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colors.muted());
    // Children inherit this palette where they set no colour of their own, so it goes in before
    // ManagerCard::applyColors() adjusts single widgets starting from their current palettes.
    setPalette(palette);
    m_scroll->viewport()->setAutoFillBackground(true);
    // The scroll bar's handle is drawn in the button colour: the card fill would vanish on the
    // light canvas.
    QPalette bar = palette;
    bar.setColor(QPalette::Button, colors.dark ? colors.selection() : colors.line());
    m_scroll->verticalScrollBar()->setPalette(bar);
    // setWidget() switched the content's own fill on; with it off, the viewport's canvas colour
    // shows through.
    m_scroll->widget()->setAutoFillBackground(false);
    m_toolbar->setColors(colors);
    // Covers the toolbar's buttons and heading as well, since they are descendants of this view.
    ManagerCard::applyColors(this, colors);
    m_applyingColors = false;
}
