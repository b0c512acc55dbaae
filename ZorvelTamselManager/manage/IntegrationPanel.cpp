/*
 * Creates the widgets of the integration card once in the constructor; sync() then updates them
 * from a Facts snapshot and keeps nothing of it but the destination. User input travels the other
 * way: a segment turns into the destinationChosen signal, a chosen model is written to
 * ManagerModel, and a button goes through press() to ManagerActions. Both sync() and press() ask
 * IntegrationRules::actions() what is allowed, so what is shown and what is carried out follow one
 * rule. The small widgets in the unnamed namespace paint themselves with the colours of the card
 * they refer to.
 */
#include "IntegrationPanel.h"

#include "AdaptiveLayouts.h"
#include "Fonts.h"
#include "ManagerActions.h"
#include "ManagerButtons.h"
#include "ManagerModel.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using IntegrationRules::Action;
using ManagerCard::Ink;

namespace {

// The destination's symbol on a rounded tile in `iconTile`; decoration beside the title.
class IconTile : public QWidget {
public:
    // The card is kept by reference and asked for its colours at each paint, so a change of
    // colours needs only a repaint.
    IconTile(const Card& card, QWidget* parent) : QWidget(parent), m_card(card) {
        setObjectName(QStringLiteral("iconTile"));
        setFixedSize(45, 45);
        AccessibleMarks::hide(this);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Starts with an empty symbol name; sync() fills it in through m_tileSymbol, the panel's
        // copy of this pointer.
        symbol = ManagerCard::symbol(QString(), 23, Ink::accent, this);
        layout->addWidget(symbol, 0, Qt::AlignCenter);
    }

    QLabel* symbol;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_card.colors().iconTile());
        p.drawRoundedRect(QRectF(rect()), 11, 11);
    }

private:
    const Card& m_card;
};

// One segment of the destination picker.
class Segment : public QAbstractButton {
public:
    Segment(const Card& card, const QString& text, QWidget* parent)
        : QAbstractButton(parent), m_card(card) {
        setText(text);
        setAccessibleName(text);
        // Being checkable is what lets the exclusive button group keep one segment on and report
        // changes through idToggled.
        setCheckable(true);
        // Focus comes by Tab and not by a click, so the ring drawn in paintEvent() follows
        // keyboard use.
        setFocusPolicy(Qt::TabFocus);
        setFont(Fonts::ui(12, QFont::Medium));
    }

    // QAbstractButton has no size of its own to offer the layout. The text gets 13 on either side:
    // a title 40 wide asks for 66 by 24.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 26, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ManagerColors& colors = m_card.colors();
        if (isChecked()) {
            p.setPen(QPen(colors.line(), 1));
            p.setBrush(colors.dark ? colors.selection() : QColor(255, 255, 255));
            // A pen is centred on its path, so the half-pixel inset keeps the whole 1 wide border
            // inside the widget instead of clipping its outer half.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        if (hasFocus()) {
            p.setPen(QPen(colors.accent(), 1.5));
            // Drops the brush a checked segment has just set, as the ring is an outline only.
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        }
        p.setPen(isChecked() ? colors.ink() : colors.muted());
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    const Card& m_card;
};

// The two-segment picker between the CLI and the desktop application; it stays usable while
// an operation runs.
class DestinationPicker : public QWidget {
public:
    DestinationPicker(const Card& card, QWidget* parent) : QWidget(parent), m_card(card) {
        setObjectName(QStringLiteral("destinationPicker"));
        setAccessibleName(QStringLiteral("Codex 版本"));
        // Fixed in both directions, so a wide detail row cannot stretch the track beyond its
        // segments.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        group = new QButtonGroup(this);
        group->setExclusive(true);
        for (Destination destination : ManagerPages::destinations()) {
            auto* segment = new Segment(card, ManagerPages::title(destination), this);
            // The enum value doubles as the button id, which lets choose() and the idToggled
            // handler convert between the two without a table.
            group->addButton(segment, int(destination));
            row->addWidget(segment);
        }
    }

    // The destination must be one of those listed by ManagerPages::destinations(), as
    // group->button() returns null for an unknown id. Checking a segment from code emits idToggled
    // just as a user's press does.
    void choose(Destination destination) { group->button(int(destination))->setChecked(true); }

    QButtonGroup* group;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const ManagerColors& colors = m_card.colors();
        p.setBrush(colors.dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 15));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }

private:
    const Card& m_card;
};

// The layout must arrive without a parent: setLayout() gives it to the new widget, and widgets
// added to it become that widget's children.
QWidget* block(QWidget* parent, QLayout* layout, const QMargins& margins) {
    auto* widget = new AccessibleGroup(parent);
    layout->setContentsMargins(margins);
    widget->setLayout(layout);
    return widget;
}

} // namespace

// Texts that depend on the state start empty and the action buttons hidden, so the card is
// complete only after a first sync(). Several widgets come in pairs that share one place, of which
// sync() shows one at a time.
IntegrationPanel::IntegrationPanel(ManagerModel& model, ManagerActions& actions, QWidget* parent)
    : Card(parent), m_model(model), m_actions(actions) {
    setObjectName(QStringLiteral("integrationPanel"));
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);

    // Header: the destination, and whether it is installed.
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(13);
    QWidget* header = block(this, headerRow, QMargins(20, 20, 20, 20));
    auto* tile = new IconTile(*this, header);
    m_tileSymbol = tile->symbol;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_title = ManagerCard::text(QString(), 19, QFont::DemiBold, Ink::ink, header);
    m_title->setObjectName(QStringLiteral("destinationTitle"));
    AccessibleMarks::heading(m_title);
    m_subtitle = ManagerCard::text(QString(), 13, QFont::Normal, Ink::muted, header);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // This mark and the next share the right end of the header; sync() shows exactly one of them.
    m_installed =
        ManagerCard::symbolText(QStringLiteral("checkmark.circle"), Ink::positive,
                                QStringLiteral("已安装"), Ink::muted, 12, QFont::DemiBold, header);
    m_installed->setObjectName(QStringLiteral("installedMark"));
    m_notInstalled =
        ManagerCard::symbolText(QStringLiteral("arrow.down.circle"), Ink::muted,
                                QStringLiteral("未安装"), Ink::muted, 12, QFont::DemiBold, header);
    m_notInstalled->setObjectName(QStringLiteral("notInstalledMark"));
    headerRow->addWidget(tile);
    headerRow->addLayout(titles);
    // The stretch pushes the mark to the right edge, and the fixed 8 after it remains as a gap
    // when the stretch has shrunk to nothing.
    headerRow->addStretch(1);
    headerRow->addSpacing(8);
    headerRow->addWidget(m_installed);
    headerRow->addWidget(m_notInstalled);
    card->addWidget(header);
    card->addWidget(ManagerCard::rule(this));

    // The detail rows.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(17);
    QWidget* details = block(this, rows, QMargins(21, 18, 21, 18));
    auto* picker = new DestinationPicker(*this, details);
    // Stored as a plain QWidget because DestinationPicker is known only inside this source file;
    // sync() casts it back.
    m_picker = picker;
    // Assistive technology toggles a segment rather than clicking it.
    connect(picker->group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // One change in an exclusive group reports two toggles, off for the old segment and on for
        // the new, and only the second counts. With the CLI shown, a press on the desktop segment
        // emits destinationChosen(desktop) once. The comparison silences the toggle caused by
        // sync() itself. The panel does not store the new destination here; it waits for the next
        // sync().
        if (on && Destination(id) != m_destination)
            emit destinationChosen(Destination(id));
    });
    rows->addWidget(ManagerCard::detailRow(QStringLiteral("使用版本"), std::nullopt, picker));

    m_installation = ManagerCard::text(QString(), 12, QFont::Medium, Ink::muted);
    m_installation->setObjectName(QStringLiteral("installationDescription"));
    m_installation->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_installation->setWordWrap(true);
    // Room for two lines and a little slack: a line spacing of 15 gives 32.
    m_installation->setMaximumHeight(m_installation->fontMetrics().lineSpacing() * 2 + 2);
    // sync() reads this limit back as the cap for the minimum width it sets.
    m_installation->setMaximumWidth(260);
    rows->addWidget(
        ManagerCard::detailRow(QStringLiteral("安装状态"), std::nullopt, m_installation));

    auto* modelControl = new QWidget;
    auto* modelLayout = new QHBoxLayout(modelControl);
    modelLayout->setContentsMargins(0, 0, 0, 0);
    m_modelPicker = new QComboBox(modelControl);
    m_modelPicker->setObjectName(QStringLiteral("modelPicker"));
    m_modelPicker->setAccessibleName(QStringLiteral("Zorvel Tamsel 模型"));
    m_modelPicker->setFont(Fonts::ui(13));
    m_modelPicker->setMinimumHeight(30);
    m_modelPicker->setMaximumWidth(190);
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Only a user's choice writes the model's selection; filling the list writes nothing.
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_modelPicker->itemText(index);
        if (!chosen.isEmpty())
            m_model.setSelectedModel(chosen);
    });
    // Stands in for the picker while the model list is empty.
    m_modelWaiting = ManagerCard::text(QString(), 12, QFont::Normal, Ink::muted, modelControl);
    m_modelWaiting->setObjectName(QStringLiteral("modelWaiting"));
    modelLayout->addWidget(m_modelPicker);
    modelLayout->addWidget(m_modelWaiting);
    rows->addWidget(ManagerCard::detailRow(QStringLiteral("Zorvel Tamsel 模型"),
                                           QStringLiteral("导入后，模型用量计入当前网站账号。"),
                                           modelControl));

    // This row belongs to the desktop destination and the imported row below to the CLI; sync()
    // shows one of the two.
    m_scopeRow = ManagerCard::detailRow(
        QStringLiteral("导入范围"), std::nullopt,
        ManagerCard::text(QStringLiteral("Codex 桌面版的新对话"), 12, QFont::Normal, Ink::muted));
    rows->addWidget(m_scopeRow);
    auto* imported = new QWidget;
    auto* importedLayout = new QHBoxLayout(imported);
    importedLayout->setContentsMargins(0, 0, 0, 0);
    importedLayout->setSpacing(5);
    m_importedMark = new AccessibleGroup(imported);
    auto* markLayout = new QHBoxLayout(m_importedMark);
    markLayout->setContentsMargins(0, 0, 0, 0);
    markLayout->setSpacing(5);
    markLayout->addWidget(
        ManagerCard::symbol(QStringLiteral("checkmark.circle"), 14, Ink::positive, m_importedMark));
    m_importedModel = ManagerCard::text(QString(), 12, QFont::Medium, Ink::ink, m_importedMark);
    m_importedModel->setObjectName(QStringLiteral("importedModel"));
    markLayout->addWidget(m_importedModel);
    m_notImported =
        ManagerCard::text(QStringLiteral("尚未导入"), 12, QFont::Normal, Ink::muted, imported);
    importedLayout->addWidget(m_importedMark);
    importedLayout->addWidget(m_notImported);
    m_importedRow = ManagerCard::detailRow(QStringLiteral("已导入配置"), std::nullopt, imported);
    rows->addWidget(m_importedRow);
    card->addWidget(details);
    card->addWidget(ManagerCard::rule(this));

    // The notice and the actions.
    auto* actionHost = new QWidget(this);
    actionHost->setObjectName(QStringLiteral("actionRow"));
    m_notice = new AccessibleGroup(actionHost);
    auto* noticeLayout = new QHBoxLayout(m_notice);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(5);
    noticeLayout->addWidget(
        ManagerCard::symbol(QStringLiteral("slider.horizontal.3"), 14, Ink::muted, m_notice));
    m_noticeText = ManagerCard::text(QString(), 12, QFont::Medium, Ink::muted, m_notice);
    m_noticeText->setObjectName(QStringLiteral("profileNotice"));
    noticeLayout->addWidget(m_noticeText);
    // Keeps symbol and text together at the left when the notice is given a full line of its own.
    noticeLayout->addStretch(1);
    m_actionGroup = new QWidget(actionHost);
    auto* group = new QHBoxLayout(m_actionGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(8);
    // Each action gets its button here, and the order is the order on screen, matching the one in
    // which IntegrationRules::actions() lists the desktop pair. A new Action has to be added to
    // this list, or sync() finds no button to show for it.
    for (Action action : {Action::installCLI, Action::launchCLI, Action::importCLI,
                          Action::openDesktop, Action::importDesktop, Action::agentPage}) {
        auto* button = new ManagerButton(
            IntegrationRules::isPrincipal(action) ? ManagerButton::Look::principal
                                                  : ManagerButton::Look::bordered,
            IntegrationRules::title(action), IntegrationRules::symbol(action), m_actionGroup);
        if (action == Action::openDesktop) {
            button->setControlSize(ManagerButton::Size::large);
            button->setFont(Fonts::ui(13, QFont::Medium));
        }
        // A hidden widget takes no room in the box layout, so the buttons that are shown close up.
        button->hide();
        // The action is captured by value because the loop variable is gone by the time of the
        // click.
        connect(button, &QAbstractButton::clicked, this, [this, action] { press(action); });
        group->addWidget(button);
        m_buttons.insert(action, button);
    }
    // The order of the first two arguments matters: the layout treats the first as the notice and
    // the second as the action group.
    m_actionRow = new ActionRowLayout(m_notice, m_actionGroup, actionHost);
    m_actionRow->setContentsMargins(21, 15, 21, 15);
    card->addWidget(actionHost);
}

// Uses the width from the last layout pass, so the answer means something only once the card has
// been laid out.
bool IntegrationPanel::actionsOnOneLine() const {
    return m_actionRow->fitsOneLine(m_actionRow->geometry().width());
}

// Reads the model afresh instead of relying on the facts of the last sync(); only the destination
// is remembered from there.
void IntegrationPanel::press(Action action) {
    // The button may still be drawn for a moment after the state that allowed it ended.
    const QList<IntegrationRules::Button> allowed =
        IntegrationRules::actions(IntegrationRules::Facts::of(m_model, m_destination));
    // Button's comparison includes the enabled flag, so an action that is listed but disabled is
    // refused as well. During an operation the list may hold {importCLI, false}, which does not
    // equal {importCLI, true}, and the press is dropped.
    if (!allowed.contains(IntegrationRules::Button{action, true}))
        return;
    switch (action) {
    case Action::installCLI:
        m_actions.installCodex();
        break;
    case Action::launchCLI:
        m_actions.launchCodex();
        break;
    case Action::importCLI:
        m_actions.importCodex();
        break;
    case Action::openDesktop:
        m_actions.openDesktop();
        break;
    case Action::importDesktop:
        m_actions.importDesktop();
        break;
    case Action::agentPage:
        m_actions.openAgentPage();
        break;
    }
}

// Can be repeated with the same facts without emitting destinationChosen or refilling the model
// list.
void IntegrationPanel::sync(const IntegrationRules::Facts& facts) {
    // Must come before choose(): that call emits idToggled at once, and the handler compares with
    // m_destination. In the other order a switch made by the view would come back to it as a
    // user's choice.
    m_destination = facts.destination;
    const bool desktop = facts.destination == Destination::desktop;
    static_cast<DestinationPicker*>(m_picker)->choose(facts.destination);

    const QString symbol = ManagerPages::symbol(facts.destination);
    // The name is read back from the label, so an unchanged destination leaves the symbol alone; a
    // new symbol needs the card's colours applied again.
    if (m_tileSymbol->property("managerSymbol").toString() != symbol) {
        ManagerCard::setSymbol(m_tileSymbol, symbol);
        ManagerCard::applyColors(m_tileSymbol, colors());
    }
    m_title->setText(ManagerPages::title(facts.destination));
    m_subtitle->setText(ManagerPages::subtitle(facts.destination));
    const bool installed = IntegrationRules::destinationInstalled(facts);
    m_installed->setVisible(installed);
    m_notInstalled->setVisible(!installed);
    // One line where it fits; a long label wraps to two lines at the row's trailing edge.
    const QString installation = IntegrationRules::installationDescription(facts);
    m_installation->setText(installation);
    // A wrapping label would otherwise settle for a narrower width and break early. A text 180
    // wide gets a minimum of 182 and stays on one line; one of 400 is capped at 260 and wraps.
    m_installation->setMinimumWidth(
        qMin(m_installation->fontMetrics().horizontalAdvance(installation) + 2,
             m_installation->maximumWidth()));

    // The list is refilled only when it changed, so an open menu is not disturbed.
    QStringList shown;
    for (int i = 0; i < m_modelPicker->count(); ++i)
        shown.append(m_modelPicker->itemText(i));
    // The comparison is by element, so a mere change of order refills the list too.
    if (shown != facts.models) {
        const QSignalBlocker quiet(m_modelPicker);
        m_modelPicker->clear();
        m_modelPicker->addItems(facts.models);
    }
    {
        const QSignalBlocker quiet(m_modelPicker);
        // A selection outside the list shows no item.
        m_modelPicker->setCurrentIndex(int(facts.models.indexOf(facts.selectedModel)));
    }
    m_modelPicker->setVisible(!facts.models.isEmpty());
    // The model can be changed only with a known account and while no operation runs.
    m_modelPicker->setEnabled(facts.accountName.has_value() && !facts.busy);
    m_modelWaiting->setVisible(facts.models.isEmpty());
    // With an account name only the list is outstanding; without one, the account state explains
    // the wait.
    m_modelWaiting->setText(
        facts.accountName ? QStringLiteral("等待模型列表")
                          : IntegrationRules::accountStatus(facts.accountState, facts.accountName));

    m_scopeRow->setVisible(desktop);
    m_importedRow->setVisible(!desktop);
    m_importedMark->setVisible(facts.importedModel.has_value());
    m_importedModel->setText(facts.importedModel.value_or(QString()));
    m_notImported->setVisible(!facts.importedModel);

    m_noticeText->setText(desktop ? QStringLiteral("桌面版默认请求可能超长")
                                  : QStringLiteral("Zorvel Tamsel 专用启动配置"));
    const QList<IntegrationRules::Button> buttons = IntegrationRules::actions(facts);
    // Walks all the buttons rather than the allowed ones, so a button whose action has dropped out
    // is hidden again. After a matching import, importCLI disappears and launchCLI takes its
    // place.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const auto found =
            std::find_if(buttons.cbegin(), buttons.cend(),
                         [&](const IntegrationRules::Button& b) { return b.action == it.key(); });
        it.value()->setVisible(found != buttons.cend());
        // The first test must stay in front: found may be the end iterator, which must not be
        // dereferenced.
        it.value()->setEnabled(found != buttons.cend() && found->enabled);
    }
}
