/*
 * Places cards and rows by the width on offer, following Qt's height-for-width protocol:
 * heightForWidth() answers how tall the content gets, then setGeometry() puts the items there.
 * Both take their decision from the same helper (fitsOneLine(), place() or itemWidth()) and must
 * go on doing so, or items would overlap or leave gaps. Hidden widgets make empty layout items,
 * which count as size 0. The layouts own their items, but not the widgets in them.
 */
#include "AdaptiveLayouts.h"

#include <QWidget>

namespace {

// Content that wraps answers for the given width, other content with its size hint. A null or
// empty item takes no height.
int heightAt(const QLayoutItem* item, int width) {
    if (!item || item->isEmpty())
        return 0;
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

QSize hintOf(const QLayoutItem* item) {
    if (!item || item->isEmpty())
        return {0, 0};
    return item->sizeHint();
}

// On one line the notice and the group are at least 2 * 12 + 5 = 29 apart; stacked, they are 10
// apart.
constexpr int rowSpacing = 12;
constexpr int minimumGap = 5;
constexpr int stackSpacing = 10;

} // namespace

// addWidget() wraps the widget in an item and hands it to addItem(), so the order of these two
// calls fixes which one is first() and which second().
PairLayout::PairLayout(QWidget* first, QWidget* second, QWidget* parent) : QLayout(parent) {
    addWidget(first);
    addWidget(second);
}

PairLayout::~PairLayout() {
    // A QLayout subclass has to delete its own items. Deleting a widget's item leaves the widget
    // alone; that belongs to its parent widget.
    qDeleteAll(m_items);
}

void PairLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* PairLayout::itemAt(int index) const {
    // value() gives null past the end, which is how Qt's walk over a layout's items knows to stop.
    return m_items.value(index);
}

QLayoutItem* PairLayout::takeAt(int index) {
    // QList::takeAt() needs a valid index, while QLayout's contract is to return null for any
    // other. The caller owns the item it gets.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

ActionRowLayout::ActionRowLayout(QWidget* notice, QWidget* actions, QWidget* parent)
    : PairLayout(notice, actions, parent) {}

QSize ActionRowLayout::actionSize() const {
    return hintOf(actions());
}

// `width` includes the contents margins. Without margins, a notice 200 wide and a group 150 wide
// need 200 + 29 + 150 = 379: at 379 they share a line, at 378 they stack. A hidden group has width
// 0 and asks for no gap either.
bool ActionRowLayout::fitsOneLine(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    const int group = actionSize().width();
    const int needed =
        hintOf(notice()).width() + (group > 0 ? 2 * rowSpacing + minimumGap + group : 0);
    return needed <= inner;
}

QSize ActionRowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSize note = hintOf(notice());
    const QSize group = actionSize();
    // The same sum as in fitsOneLine(), so a row given its hinted width stands on one line. The
    // two must change together.
    const int width =
        note.width() + (group.width() > 0 ? 2 * rowSpacing + minimumGap + group.width() : 0);
    return {m.left() + width + m.right(),
            m.top() + qMax(note.height(), group.height()) + m.bottom()};
}

QSize ActionRowLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    const QSize note = hintOf(notice());
    const QSize group = actionSize();
    // Stacked, the row can be as narrow as the wider of its two parts. The height is that of one
    // line, the least heightForWidth() returns.
    const int width = qMax(note.width(), group.width());
    return {m.left() + width + m.right(),
            m.top() + qMax(note.height(), group.height()) + m.bottom()};
}

int ActionRowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const QSize note = hintOf(notice());
    const QSize group = actionSize();
    if (fitsOneLine(width))
        return m.top() + qMax(note.height(), group.height()) + m.bottom();
    // A notice 20 high above a group 28 high takes 20 + 10 + 28 = 58, against 28 on one line.
    return m.top() + note.height() + (group.height() > 0 ? stackSpacing + group.height() : 0) +
           m.bottom();
}

void ActionRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QSize note = hintOf(notice());
    const QSize group = actionSize();
    if (fitsOneLine(rect.width())) {
        const int height = qMax(note.height(), group.height());
        if (notice())
            notice()->setGeometry(QRect(inner.left(), inner.top() + (height - note.height()) / 2,
                                        note.width(), note.height()));
        // QRect::right() is left + width - 1, hence the + 1: with an inner width of 400 starting
        // at 0, a group 150 wide begins at 399 - 150 + 1 = 250.
        if (actions())
            actions()->setGeometry(QRect(inner.right() - group.width() + 1,
                                         inner.top() + (height - group.height()) / 2, group.width(),
                                         group.height()));
        return;
    }
    if (notice())
        notice()->setGeometry(QRect(inner.left(), inner.top(), inner.width(), note.height()));
    if (actions())
        actions()->setGeometry(QRect(inner.right() - group.width() + 1,
                                     inner.top() + note.height() + stackSpacing, group.width(),
                                     group.height()));
}

PageLayout::PageLayout(QWidget* integration, QWidget* account, QWidget* parent)
    : PairLayout(integration, account, parent) {
    // place() and the size methods count no margins, so these have to stay 0.
    setContentsMargins(0, 0, 0, 0);
}

void PageLayout::setMode(Mode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    invalidate();
}

// Looks at the width alone, whatever the mode. An integration card hinting 600 needs 600 + 16 +
// 266 = 882; one hinting less than 500 counts as 500, so the cards never stand side by side below
// 782.
bool PageLayout::sideBySide(int width) const {
    const int ideal = qMax(hintOf(integration()).width(), minimumIntegration);
    return ideal + spacing + accountWidth <= width;
}

// The one source of the page's geometry for both heightForWidth() and setGeometry(). A card that
// the mode leaves out gets a default QRect.
std::pair<QRect, QRect> PageLayout::place(int width) const {
    switch (m_mode) {
    case Mode::integration: {
        const int w = qMin(width, integrationMaximum);
        return {QRect(0, 0, w, heightAt(integration(), w)), QRect()};
    }
    case Mode::account: {
        const int w = qMin(width, accountMaximum);
        return {QRect(), QRect(0, 0, w, heightAt(account(), w))};
    }
    case Mode::overview:
        break;
    }
    if (sideBySide(width)) {
        // The account card keeps its fixed width and the integration card takes the rest: at 1000
        // it is 718 wide and the account card starts at 734.
        const int left = width - spacing - accountWidth;
        return {QRect(0, 0, left, heightAt(integration(), left)),
                QRect(left + spacing, 0, accountWidth, heightAt(account(), accountWidth))};
    }
    const int top = heightAt(integration(), width);
    return {QRect(0, 0, width, top), QRect(0, top + spacing, width, heightAt(account(), width))};
}

QSize PageLayout::sizeHint() const {
    int width = 0;
    switch (m_mode) {
    case Mode::overview:
        // The same sum as in sideBySide(), so the overview at its hinted width shows both cards in
        // one row.
        width = qMax(hintOf(integration()).width(), minimumIntegration) + spacing + accountWidth;
        break;
    case Mode::integration:
        width = qMin(hintOf(integration()).width(), integrationMaximum);
        break;
    case Mode::account:
        width = qMin(hintOf(account()).width(), accountMaximum);
        break;
    }
    return {width, heightForWidth(width)};
}

QSize PageLayout::minimumSize() const {
    int width = 0;
    // The widest single card is enough, because the overview stacks its cards when the row does
    // not fit.
    for (const QLayoutItem* item : items()) {
        if (item && !item->isEmpty())
            width = qMax(width, item->minimumSize().width());
    }
    // The height comes from heightForWidth(); a minimum taken at the narrowest width would make
    // a scroll area scroll at any width.
    return {width, 0};
}

int PageLayout::heightForWidth(int width) const {
    const auto [first, second] = place(width);
    // A default QRect has its bottom at -1, so it never wins over a card with height: 300 high
    // ends at 299, and max(299, -1) + 1 = 300. With both cards hidden the result is 0.
    return qMax(first.bottom(), second.bottom()) + 1;
}

void PageLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // place() works from (0, 0), so its rectangles are moved to where the layout stands. The card
    // a mode leaves out has an empty rectangle and is expected to be hidden, which the isEmpty()
    // checks then skip.
    const auto [first, second] = place(rect.width());
    if (integration() && !integration()->isEmpty())
        integration()->setGeometry(first.translated(rect.topLeft()));
    if (account() && !account()->isEmpty())
        account()->setGeometry(second.translated(rect.topLeft()));
}

CentredLayout::CentredLayout(int maximumWidth, QWidget* parent)
    : QLayout(parent), m_maximumWidth(maximumWidth) {}

CentredLayout::~CentredLayout() {
    delete m_item;
}

void CentredLayout::addItem(QLayoutItem* item) {
    // There is room for one item, so a new one replaces the old. The widget of the replaced item
    // is not deleted with it.
    delete m_item;
    m_item = item;
}

QLayoutItem* CentredLayout::itemAt(int index) const {
    return index == 0 ? m_item : nullptr;
}

QLayoutItem* CentredLayout::takeAt(int index) {
    if (index != 0 || !m_item)
        return nullptr;
    QLayoutItem* item = m_item;
    // The caller owns the item from here on; without this reset the destructor would delete it a
    // second time.
    m_item = nullptr;
    return item;
}

// From the layout's width to the item's. With a maximum of 700 and side margins of 20, a width of
// 900 gives 700 and 500 gives 460; a width smaller than the margins gives 0, not a negative
// number.
int CentredLayout::itemWidth(int width) const {
    const QMargins m = contentsMargins();
    return qMax(0, qMin(m_maximumWidth, width - m.left() - m.right()));
}

// Takes the layout's whole width and removes the side margins itself, so passing an item width
// would subtract them twice. The top and bottom margins are left for the caller to add.
int CentredLayout::itemHeight(int width) const {
    if (!m_item)
        return 0;
    const int inner = itemWidth(width);
    return m_item->hasHeightForWidth() ? m_item->heightForWidth(inner)
                                       : m_item->sizeHint().height();
}

QSize CentredLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const int inner = m_item ? qMin(m_maximumWidth, m_item->sizeHint().width()) : 0;
    const int width = m.left() + inner + m.right();
    return {width, m.top() + itemHeight(width) + m.bottom()};
}

QSize CentredLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    const int inner = m_item ? m_item->minimumSize().width() : 0;
    if (hasHeightForWidth())
        return {m.left() + inner + m.right(), 0}; // as for PageLayout
    return {m.left() + inner + m.right(),
            m.top() + (m_item ? m_item->minimumSize().height() : 0) + m.bottom()};
}

// Follows the item, so it can change when the item does. minimumSize() relies on it to decide
// whether a minimum height may be given.
bool CentredLayout::hasHeightForWidth() const {
    return m_item && m_item->hasHeightForWidth();
}

int CentredLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return m.top() + itemHeight(width) + m.bottom();
}

void CentredLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    if (!m_item)
        return;
    const QMargins m = contentsMargins();
    const int width = itemWidth(rect.width());
    // What remains beside the item, split in half: with a width of 900, side margins of 20 and an
    // item of 700, 160 is free and the item starts 20 + 80 = 100 from the left.
    const int free = rect.width() - m.left() - m.right() - width;
    const int x = rect.left() + m.left() + free / 2;
    // An item with height for width gets just the height it needs, and spare room stays below it.
    // Any other item is stretched over the full height between the margins.
    const int height = m_item->hasHeightForWidth() ? itemHeight(rect.width())
                                                   : rect.height() - m.top() - m.bottom();
    m_item->setGeometry(QRect(x, rect.top() + m.top(), width, height));
}
