/*
 * Builds the bar with the page buttons and keeps it in step with the model. The constructor
 * creates the widgets and wires their clicks: page buttons emit pageChosen(), the others call the
 * actions or the back function. A click on a page button marks nothing by itself; the owner
 * answers by calling sync(), which selects the shown page's button and updates the two action
 * buttons. setColors() colours the divider and the bar's background, while the buttons take their
 * palette from ManagerCard::applyColors().
 */
#include "ManagerToolbar.h"

#include "AdaptiveLayouts.h"
#include "ManagerActions.h"
#include "ManagerButtons.h"
#include "ManagerCard.h"
#include "ManagerModel.h"
#include "PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using ManagerCard::Ink;

ManagerToolbar::ManagerToolbar(ManagerActions& actions, std::function<void()> backToChat,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ManagerToolbar"));
    auto* outer = new CentredLayout(960, this);
    outer->setContentsMargins(32, 7, 32, 7);
    auto* inner = new AccessibleGroup(this);
    outer->addWidget(inner);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);

    // Exactly one of m_back and m_heading is made, so the accessor of the other returns null. The
    // function is tested here, before it is moved into the click handler.
    if (backToChat) {
        m_back = new ManagerButton(ManagerButton::Look::plain, QStringLiteral("返回工作台"),
                                   QStringLiteral("chevron.left"), inner);
        m_back->setObjectName(QStringLiteral("backToChat"));
        m_back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
        connect(m_back, &QAbstractButton::clicked, this,
                [back = std::move(backToChat)] { back(); });
        row->addWidget(m_back);
    } else {
        m_heading =
            ManagerCard::text(QStringLiteral("工作台设置"), 16, QFont::DemiBold, Ink::ink, inner);
        m_heading->setObjectName(QStringLiteral("heading"));
        AccessibleMarks::heading(m_heading);
        row->addWidget(m_heading);
    }

    m_divider = new QWidget(inner);
    m_divider->setObjectName(QStringLiteral("divider"));
    m_divider->setFixedSize(1, 17);
    AccessibleMarks::hide(m_divider);
    row->addWidget(m_divider);

    auto* pages = new QHBoxLayout;
    pages->setSpacing(17);
    for (ManagerPage page : ManagerPages::all()) {
        auto* button =
            new NavigationButton(ManagerPages::title(page), ManagerPages::symbol(page), inner);
        button->setObjectName(QStringLiteral("page") + ManagerPages::digit(page));
        connect(button, &QAbstractButton::clicked, this, [this, page] { emit pageChosen(page); });
        pages->addWidget(button);
        // Appended in the order of all(), which pageButton() relies on to find a button by index.
        m_pages.append(button);
    }
    row->addLayout(pages);
    // The flexible space: at least 12, with the row's 20 on either side of it (a spacer takes
    // no spacing of its own in a box layout).
    row->addSpacing(20 + 12);
    row->addStretch(1);

    m_signIn =
        new ManagerButton(ManagerButton::Look::principal, QStringLiteral("登录 Zorvel Tamsel"),
                          QStringLiteral("person.crop.circle"), inner);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    // `actions` is captured by reference, here and for the refresh button, so it must outlive
    // these connections.
    connect(m_signIn, &QAbstractButton::clicked, this,
            [&actions] { actions.showPortal(std::nullopt); });
    row->addWidget(m_signIn);
    m_refresh = new ManagerButton(ManagerButton::Look::bordered, QStringLiteral("刷新"),
                                  QStringLiteral("arrow.clockwise"), inner);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setToolTip(QStringLiteral("刷新账号余额和安装状态"));
    connect(m_refresh, &QAbstractButton::clicked, this, [&actions] { actions.refresh(); });
    row->addWidget(m_refresh);
}

NavigationButton* ManagerToolbar::pageButton(ManagerPage page) const {
    // value() gives null instead of failing when the index lies outside the list.
    return m_pages.value(ManagerPages::all().indexOf(page));
}

void ManagerToolbar::sync(const ManagerModel& model, ManagerPage page) {
    // Each button is set in turn, so the former page's button is cleared in the same pass that
    // marks the new one.
    for (ManagerPage each : ManagerPages::all())
        pageButton(each)->setSelected(each == page);
    // Absent, not merely disabled, unless the portal says nobody is signed in.
    m_signIn->setVisible(model.accountState() == ManagerModel::AccountState::signedOut);
    m_signIn->setEnabled(!model.busy());
    m_refresh->setEnabled(!model.busy());
}

void ManagerToolbar::setColors(const ManagerColors& colors) {
    m_colors = colors;
    // The divider carries no ManagerCard mark, so the walk in ManagerCard::applyColors() does not
    // colour it and its Window colour is set here.
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, colors.line());
    m_divider->setPalette(divider);
    m_divider->setAutoFillBackground(true);
    update();
}

void ManagerToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_colors.canvas());
    // The hairline along the whole bottom edge.
    p.fillRect(QRect(0, height() - 1, width(), 1), m_colors.line());
}
