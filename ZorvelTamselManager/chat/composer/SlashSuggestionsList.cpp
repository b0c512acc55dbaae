/*
 * Shows the matches of a SlashSuggestions object as a scrolling column of rows and keeps the
 * highlight in step with it. The matches and the current index live in m_menu; the row widgets are
 * derived from them. A new query goes to m_menu first, then rebuild() replaces the rows if the
 * matches changed, or highlight() just moves the mark. Keys pass through handle() into m_menu,
 * while a click calls m_choose directly.
 */
#include "SlashSuggestionsList.h"

#include "ChatColors.h"
#include "ComposerMenuRow.h"
#include "Fonts.h"
#include "PlainText.h"

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Used for the rows, the list's height and the scroll position, so all three follow a change made
// here.
constexpr int rowHeight = 27;
constexpr int visibleRows = 5;

} // namespace

// Members are initialised in declaration order, so m_choose and m_dismiss are copied before the
// arguments are moved into m_menu. Declaring m_menu first would leave the two copies unspecified,
// and restart() and the row clicks need them.
SlashSuggestionsList::SlashSuggestionsList(std::function<void(const QString&)> choose,
                                           std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_choose(choose), m_dismiss(dismiss),
      m_menu(std::move(choose), std::move(dismiss)) {
    setObjectName(QStringLiteral("SlashSuggestions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(3);

    m_list = ComposerMenuRow::list(QStringLiteral("commandList"), &m_rows, this);
    column->addWidget(m_list);

    m_none = PlainText::label(QStringLiteral("没有匹配的指令"), this);
    m_none->setObjectName(QStringLiteral("noMatch"));
    m_none->setFont(Fonts::ui(13));
    m_none->setContentsMargins(6, 6, 6, 6);
    ComposerMenuRow::mute(m_none);
    column->addWidget(m_none);

    // The gaps between the three parts are ideographic spaces.
    auto* hint = PlainText::label(QStringLiteral("↑ ↓ 选择　↩ 或 Tab 填入　Esc 收起"), this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setFont(Fonts::ui(11));
    hint->setContentsMargins(8, 0, 8, 0);
    ComposerMenuRow::mute(hint);
    column->addWidget(hint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SlashSuggestionsList::restart(const QString& query) {
    // A fresh object drops the old index along with the old query, so nothing of the previous
    // showing carries over.
    m_menu = SlashSuggestions(m_choose, m_dismiss);
    m_menu.setQuery(query);
    rebuild();
    m_list->verticalScrollBar()->setValue(0);
}

void SlashSuggestionsList::setQuery(const QString& query) {
    // Taken before the query changes. If one more typed letter leaves the same commands, the
    // existing rows are kept.
    const QList<ComposerCommand> before = m_menu.matches();
    m_menu.setQuery(query);
    if (m_menu.matches() != before)
        rebuild();
    else
        highlight();
    if (!m_rowButtons.isEmpty() && m_menu.index() == 0)
        m_list->verticalScrollBar()->setValue(0);
}

bool SlashSuggestionsList::handle(int key) {
    const bool handled = m_menu.handle(key);
    if (handled)
        highlight();
    return handled;
}

void SlashSuggestionsList::rebuild() {
    for (ComposerMenuRow* row : std::as_const(m_rowButtons))
        retire(row);
    m_rowButtons.clear();
    for (const ComposerCommand& command : m_menu.matches()) {
        ComposerMenuRow::Look look;
        look.textFont = Fonts::mono(13);
        look.textWidth = 115;
        look.detailFont = Fonts::ui(11);
        look.height = rowHeight;
        look.spacing = 12;
        look.radius = 4;
        auto* row = new ComposerMenuRow(command.id, command.detail, look, m_list->widget());
        row->setObjectName(command.id);
        // The id is copied into the handler because the loop's reference is gone by the time of a
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, id = command.id] {
            // Calling an empty std::function throws, so a list made without a callback ignores
            // clicks.
            if (m_choose)
                m_choose(id);
        });
        m_rows->addWidget(row);
        m_rowButtons.append(row);
    }
    const int count = int(m_rowButtons.size());
    m_list->setVisible(count > 0);
    m_none->setVisible(count == 0);
    // No match gives height 0, three give 81 and eight give 135, the height of five rows, with the
    // rest reached by scrolling.
    m_list->setFixedHeight(std::min(count, visibleRows) * rowHeight);
    highlight();
    updateGeometry();
}

void SlashSuggestionsList::highlight() {
    for (int i = 0; i < m_rowButtons.size(); ++i) {
        const bool current = i == m_menu.index();
        m_rowButtons.at(i)->setHighlighted(current);
        m_rowButtons.at(i)->setAccessibleDescription(current ? QStringLiteral("已选中")
                                                             : QString());
    }
    const int index = m_menu.index();
    // Works from the row number, assuming rows stacked without gaps. Row 6 has its middle at 6 *
    // 27 + 13 = 175, and the margin of 13 brings 162 to 188 into view.
    if (index >= 0 && index < m_rowButtons.size())
        m_list->ensureVisible(0, index * rowHeight + rowHeight / 2, 0, rowHeight / 2);
}

void SlashSuggestionsList::paintEvent(QPaintEvent*) {
    ComposerMenuRow::paintPanel(this);
}
