/*
 * Fills two widgets from the manager model: a card with the account line, the balance and the
 * portal buttons, and a row reporting the running or last operation. Both build their children
 * once in the constructor; after that sync() only changes texts, visibility and enabled state.
 * Presses go the other way, to ManagerActions, and their effect shows at a later sync(). Two local
 * widgets cope with text too long for a narrow card, one by eliding its middle, one by shrinking
 * its font. The panel keeps them as base-class pointers, so their own methods are reached through
 * casts.
 */
#include "AccountPanel.h"

#include "BusySpinner.h"
#include "Fonts.h"
#include "IntegrationRules.h"
#include "ManagerActions.h"
#include "ManagerButtons.h"
#include "ManagerModel.h"
#include "PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using ManagerCard::Ink;

namespace {

// One line of text, shortened in the middle when the card is too narrow for it; the whole text
// stays its accessible name.
class MiddleElided : public QWidget {
public:
    explicit MiddleElided(QWidget* parent) : QWidget(parent) {
        setFont(Fonts::ui(13));
        // Ignored keeps a long name from widening the card: the layout may give less than
        // sizeHint(), and painting adapts to the width it gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        ManagerCard::tint(this, Ink::muted);
    }

    QString text() const { return m_text; }
    void setText(const QString& text) {
        // sync() passes the text on every call, so an equal one stops here, before the tooltip,
        // layout and repaint work.
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        setToolTip(PlainText::tooltip(text));
        // sizeHint() is measured from the text, so the layout has to be told that it changed.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_text) + 1, fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // elidedText() returns the text as it is when it fits. The shortening is worked out at
        // each paint, so text() keeps the whole string and a resize needs no bookkeeping.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
};

// The balance at 31 semibold, shrinking to 70 % of that before it is cut off; selectable.
class BalanceLabel : public QLabel {
public:
    static constexpr int fullSize = 31;

    explicit BalanceLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(Fonts::ui(fullSize, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        ManagerCard::tint(this, Ink::ink);
    }

    // Use this in place of setText(), which is not virtual and would leave the font fitted to the
    // earlier text until the next resize.
    void display(const QString& text) {
        setText(text);
        fit();
    }

    QSize sizeHint() const override {
        // Measured at the full size whatever font is set now. With the current font the hint would
        // shrink along with the text, and the card would lose height as it gets narrower.
        const QFontMetrics metrics(Fonts::ui(fullSize, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Scales the font by the width on offer over the width the text needs at full size. Measuring
    // at full size lets the font grow back when room returns. For a text 310 wide, a width of 250
    // gives 31 * 250 / 310 = 25 pixels; a width of 155 would give 15, so the floor of 22 (31 *
    // 0.7, rounded) holds and the text is cut off.
    void fit() {
        const int wide =
            QFontMetrics(Fonts::ui(fullSize, QFont::DemiBold)).horizontalAdvance(text()) + 2;
        int pixels = fullSize;
        if (wide > width() && width() > 0)
            pixels = qMax(qRound(fullSize * 0.7), int(fullSize * qreal(width()) / wide));
        // An unchanged size is not set again: fit() also runs from resizeEvent(), and a new font
        // can itself cause another layout pass.
        if (font().pixelSize() != pixels)
            setFont(Fonts::ui(pixels, QFont::DemiBold));
    }
};

} // namespace

// `actions` is kept by reference and called on a press, so it must outlive the panel. No model is
// read here: the account line and the balance stay empty until the first sync().
AccountPanel::AccountPanel(ManagerActions& actions, QWidget* parent)
    : Card(parent), m_actions(actions) {
    setObjectName(QStringLiteral("accountPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(15);

    auto* heading =
        ManagerCard::symbolText(QStringLiteral("person.crop.circle"), Ink::ink,
                                QStringLiteral("账号与余额"), Ink::ink, 17, QFont::DemiBold, this);
    heading->setObjectName(QStringLiteral("accountHeading"));
    // symbolText() names its text child "text"; the lookup depends on that name.
    AccessibleMarks::heading(heading->findChild<QLabel*>(QStringLiteral("text")));
    column->addWidget(heading);
    auto* status = new MiddleElided(this);
    status->setObjectName(QStringLiteral("accountStatus"));
    m_status = status;
    column->addWidget(status);

    // One container for the balance and the buttons, so sync() shows or hides them together.
    m_signedIn = new QWidget(this);
    m_signedIn->setObjectName(QStringLiteral("balanceBlock"));
    auto* signedIn = new QVBoxLayout(m_signedIn);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(15);
    auto* balanceBlock = new QVBoxLayout;
    balanceBlock->setContentsMargins(0, 4, 0, 4);
    balanceBlock->setSpacing(7);
    balanceBlock->addWidget(
        ManagerCard::text(QStringLiteral("可用余额"), 13, QFont::Normal, Ink::muted, m_signedIn));
    auto* balance = new BalanceLabel(m_signedIn);
    balance->setObjectName(QStringLiteral("balance"));
    m_balance = balance;
    balanceBlock->addWidget(balance);
    signedIn->addLayout(balanceBlock);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(9);
    m_topUp = new ManagerButton(ManagerButton::Look::principal, QStringLiteral("充值"),
                                QStringLiteral("plus"), m_signedIn);
    m_topUp->setObjectName(QStringLiteral("topUp"));
    connect(m_topUp, &QAbstractButton::clicked, this,
            [this] { m_actions.showPortal(QStringLiteral("wallet")); });
    m_usage = new ManagerButton(ManagerButton::Look::bordered, QStringLiteral("查看用量"),
                                QString(), m_signedIn);
    m_usage->setObjectName(QStringLiteral("usage"));
    m_usage->setControlSize(ManagerButton::Size::large);
    m_usage->setFont(Fonts::ui(13, QFont::Medium));
    connect(m_usage, &QAbstractButton::clicked, this,
            [this] { m_actions.showPortal(std::nullopt); });
    buttons->addWidget(m_topUp);
    buttons->addWidget(m_usage);
    buttons->addStretch(1);
    signedIn->addLayout(buttons);
    column->addWidget(m_signedIn);

    m_hint = ManagerCard::text(QStringLiteral("登录后可查看余额、充值和导入模型。"), 13,
                               QFont::Normal, Ink::muted, this);
    m_hint->setObjectName(QStringLiteral("signInHint"));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);
    // Takes up spare height, so the content stays at the top when the card is stretched.
    column->addStretch(1);
}

// The whole account line, even while the card shows it shortened. The cast holds because the
// constructor stores a MiddleElided in m_status and nothing replaces it.
QString AccountPanel::statusText() const {
    return static_cast<MiddleElided*>(m_status)->text();
}

QString AccountPanel::balanceText() const {
    return m_balance->text();
}

// The name alone decides whether the balance block shows; the hint also needs the signed-out
// state. With no name while the state is still `checking`, both are hidden and only the account
// line speaks, so the hint does not appear before the answer is known.
void AccountPanel::sync(const ManagerModel& model) {
    static_cast<MiddleElided*>(m_status)->setText(
        IntegrationRules::accountStatus(model.accountState(), model.accountName()));
    const bool named = model.accountName().has_value();
    m_signedIn->setVisible(named);
    // Set even while the block is hidden, so the balance is current once it shows. A missing
    // balance becomes a dash, which cannot be read as zero.
    static_cast<BalanceLabel*>(m_balance)->display(model.balance().value_or(QStringLiteral("—")));
    m_topUp->setEnabled(!model.busy());
    m_usage->setEnabled(!model.busy());
    m_hint->setVisible(!named && model.accountState() == ManagerModel::AccountState::signedOut);
}

OperationStatus::OperationStatus(QWidget* parent) : AccessibleGroup(parent) {
    setObjectName(QStringLiteral("operationStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(8);
    // The text carries what the spinner would say.
    m_spinner = new BusySpinner(this);
    AccessibleMarks::hide(m_spinner);
    m_info = ManagerCard::symbol(QStringLiteral("info.circle"), 15, Ink::muted, this);
    m_text = ManagerCard::text(QString(), 12, QFont::Normal, Ink::muted, this);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(m_spinner, 0, Qt::AlignTop);
    row->addWidget(m_info, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
}

bool OperationStatus::wanted(const ManagerModel& model) {
    return model.busy() || !model.status().isEmpty();
}

QString OperationStatus::text() const {
    return m_text->text();
}

bool OperationStatus::spinning() const {
    // isHidden() tells what sync() asked for; isVisible() would also be false while the row or its
    // window is not shown.
    return !m_spinner->isHidden();
}

// Changes what the row holds, not whether the row itself shows, which is for wanted() to answer.
// With nothing running and no status the fallback text is still set; wanted() is false in just
// that case.
void OperationStatus::sync(const ManagerModel& model) {
    const bool busy = model.busy();
    m_spinner->setVisible(busy);
    m_info->setVisible(!busy);
    const QString text = model.status().isEmpty() ? QStringLiteral("正在处理…") : model.status();
    // Read as one element, what is happening and then the text, and announced once per change:
    // a label whose name is set tells of no change of its text.
    const QString name = busy ? QStringLiteral("处理中，") + text : text;
    // A status "X" is named "处理中，X" while busy and "X" afterwards, so the end of an operation
    // changes the name even when the visible text stays the same.
    if (m_text->accessibleName() != name)
        m_text->setAccessibleName(name);
    m_text->setText(text);
}
