/*
 * Matches the typed slash command against the known commands and turns key presses into moves of
 * the highlight, a choice or a close request, the last two reported through callbacks.
 */
#include "SlashSuggestions.h"

#include <Qt>

#include <algorithm>

SlashSuggestions::SlashSuggestions(std::function<void(const QString&)> choose,
                                   std::function<void()> dismiss)
    : m_choose(std::move(choose)), m_dismiss(std::move(dismiss)) {}

void SlashSuggestions::setQuery(const QString& query) {
    // Setting the same query again keeps the highlighted row; one that matched nothing is looked
    // up once more.
    if (query == m_query && !m_matches.isEmpty())
        return;
    const bool hadRows = !m_matches.isEmpty();
    m_query = query;
    m_matches = ComposerCommand::matching(query);
    if (hadRows && !m_matches.isEmpty())
        m_index = 0;
}

bool SlashSuggestions::handle(int key) {
    if (key == Qt::Key_Escape) {
        if (m_dismiss)
            m_dismiss();
        return true;
    }
    const int count = int(m_matches.size());
    if (count == 0)
        return false;
    // The kept index may lie past a shorter list: index 5 with 2 rows counts as 1, so Down wraps
    // to 0.
    const int current = std::min(m_index, count - 1);
    switch (key) {
    case Qt::Key_Up:
        m_index = (current - 1 + count) % count;
        return true;
    case Qt::Key_Down:
        m_index = (current + 1) % count;
        return true;
    case Qt::Key_Return:
    case Qt::Key_Tab:
    case Qt::Key_Enter:
        if (m_choose)
            m_choose(m_matches.at(current).id);
        return true;
    default:
        return false;
    }
}
