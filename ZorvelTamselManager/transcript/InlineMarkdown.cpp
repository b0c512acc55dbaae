/*
 * Turns inline Markdown into one HTML span in which written spaces are preserved. `Parser` scans
 * left to right, gathering plain characters in `m_pending` and appending finished pieces to
 * `m_nodes` in reading order. Emphasis runs cannot be decided during the scan, so they become
 * nodes that are also linked by index into a stack. That stack is resolved for a link's text when
 * its bracket closes and for the remainder at the end, after which the nodes are rendered in
 * order. Constructs that do not complete fall back to plain text.
 */
#include "InlineMarkdown.h"

#include <QChar>
#include <QList>

#include <array>
#include <optional>

namespace {

// The four ASCII ranges between letters and digits. `isPunct` and `isSymbol` would divide these
// characters between them, and backslash escapes may apply to none beyond them.
bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'`') ||
           (u >= u'{' && u <= u'~');
}

// What the flanking rules call whitespace and punctuation; the ends of the text are whitespace.
bool isSpaceAt(const QString& text, qsizetype at) {
    return at < 0 || at >= text.size() || text.at(at).isSpace();
}

// Positions outside the text are not punctuation, in keeping with `isSpaceAt`, which counts them
// as whitespace.
bool isPunctuationAt(const QString& text, qsizetype at) {
    if (at < 0 || at >= text.size())
        return false;
    const QChar c = text.at(at);
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

// Serves element text and the quoted href value alike, which is why the double quote is escaped
// too. Newlines become breaks, so callers passing a destination must have ruled them out first.
void appendEscaped(QString& out, QStringView text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\n':
            out += QStringLiteral("<br>");
            break;
        default:
            out += c;
        }
    }
}

QString anchor(const QString& destination, const QColor& colour) {
    QString out = QStringLiteral("<a href=\"");
    appendEscaped(out, destination);
    // The opening string leaves the href quote open. With a valid colour this closes it and opens
    // a style value; the final return closes whichever of the two is open.
    if (colour.isValid())
        out += QStringLiteral("\" style=\"color:") + colour.name();
    return out + QStringLiteral("\">");
}

using InlineMarkdown::escaped;

// One piece of the output. Delimiter runs stay open until emphasis is resolved: they keep the
// characters nobody matched and collect the tags their matches put next to them.
struct Node {
    QString html;     // finished markup of a text, code or link piece
    QChar delimiter;  // '*', '_' or '~' for a run; null otherwise
    int length = 0;   // characters of the run not used by a match
    // Stays fixed while `length` shrinks, because the rule of three in `matches` is defined on the
    // run as written.
    int original = 0; // the run's length as written
    bool canOpen = false;
    bool canClose = false;
    QString openTags;  // after the unused characters of an opening run
    QString closeTags; // before the unused characters of a closing run
    int previous = -1; // neighbours on the delimiter stack
    int next = -1;
    bool stacked = false;

    // The order matters for a run that both closes and opens: its closing tags belong to the text
    // before it, its opening tags to the text after it, and unused characters stand between. For
    // "**a*" the first run renders as "*<i>".
    QString render() const {
        if (delimiter.isNull())
            return html;
        return closeTags + QString(length, delimiter) + openTags;
    }
};

// An unclosed "[" or "![".
struct Bracket {
    // Index of the node holding the literal bracket, which `closeBracket` later replaces with the
    // anchor tag or clears.
    int node;
    bool image;
    bool active = true;
    int stackTop; // the delimiter on top of the stack when the bracket opened
};

// Meant for a single `run`, as nodes, brackets and pending text are not reset.
class Parser {
public:
    Parser(const QString& text, const QColor& link) : m_text(text), m_link(link) {}

    QString run() {
        qsizetype at = 0;
        while (at < m_text.size())
            at = step(at);
        flushText();
        // Handles what link texts have not already resolved; -1 stands for the bottom of the whole
        // stack. It must follow the complete scan, since a closer may be the last character.
        resolveEmphasis(-1);
        QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
        for (const Node& node : m_nodes)
            out += node.render();
        return out + QStringLiteral("</span>");
    }

private:
    // Handles the construct that starts at `at`; returns where the next one starts.
    qsizetype step(qsizetype at) {
        // Each branch returns an index beyond `at`, which is what lets the loop in `run` end. The
        // autolink helpers return `at` itself to say "no match", and the character is then taken
        // as text.
        const QChar c = m_text.at(at);
        switch (c.unicode()) {
        case u'\\':
            // The escaped character goes straight to the pending text and is never examined as
            // markup, so "\*" yields a literal asterisk. Before a letter, or at the end, the
            // backslash itself is kept.
            if (at + 1 < m_text.size() && isAsciiPunctuation(m_text.at(at + 1))) {
                m_pending += m_text.at(at + 1);
                return at + 2;
            }
            break;
        case u'`':
            return codeSpan(at);
        case u'<':
            if (const qsizetype end = angleAutolink(at); end > at)
                return end;
            break;
        case u'*':
        case u'_':
        case u'~':
            return delimiterRun(at);
        case u'[':
            openBracket(at, 1, false);
            return at + 1;
        case u'!':
            if (at + 1 < m_text.size() && m_text.at(at + 1) == u'[') {
                openBracket(at, 2, true);
                return at + 2;
            }
            break;
        case u']':
            return closeBracket(at);
        default:
            if (const qsizetype end = bareAutolink(at); end > at)
                return end;
        }
        m_pending += c;
        return at + 1;
    }

    // Has to run before any other node is appended, or the pending text would end up after it.
    void flushText() {
        if (m_pending.isEmpty())
            return;
        Node node;
        node.html = escaped(m_pending);
        m_nodes.append(node);
        m_pending.clear();
    }

    // Takes finished markup without escaping it; callers escape their own content.
    int addHtml(const QString& html) {
        flushText();
        Node node;
        node.html = html;
        m_nodes.append(node);
        return int(m_nodes.size() - 1);
    }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype end = at;
        while (end < m_text.size() && m_text.at(end) == c)
            ++end;
        return end - at;
    }

    // A code span closes with a run of exactly as many backticks; without one the backticks
    // are text.
    qsizetype codeSpan(qsizetype at) {
        const qsizetype length = runLength(at, u'`');
        qsizetype search = at + length;
        while (search < m_text.size()) {
            const qsizetype found = m_text.indexOf(u'`', search);
            if (found < 0)
                break;
            const qsizetype closing = runLength(found, u'`');
            // Runs of another length are part of the content. In "`` ` ``" the opening length is
            // 2, the single backtick is passed over, and the final pair closes.
            if (closing == length) {
                QString content = m_text.mid(at + length, found - at - length);
                // One space is removed from each end so that content can start or end with a
                // backtick: " ` " becomes "`". Content made only of spaces is left alone.
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                    !content.trimmed().isEmpty())
                    content = content.mid(1, content.size() - 2);
                addHtml(QStringLiteral("<code style=\"font-family:'Noto Sans Mono CJK SC','DejaVu "
                                       "Sans Mono',monospace\">") +
                        escaped(content) + QStringLiteral("</code>"));
                return found + closing;
            }
            search = found + closing;
        }
        // The whole run is consumed at once; retrying from its second backtick could match a
        // shorter run that was not meant as an opener.
        m_pending += m_text.mid(at, length);
        return at + length;
    }

    // "<scheme:…>" or "<name@domain>".
    qsizetype angleAutolink(qsizetype at) {
        const qsizetype close = m_text.indexOf(u'>', at + 1);
        if (close < 0)
            return at;
        const QString inner = m_text.mid(at + 1, close - at - 1);
        // Whitespace, control characters or another "<" rule out an address, so "<a b>" remains
        // text.
        for (const QChar c : inner) {
            if (c.isSpace() || c == u'<' || c.unicode() < 0x20)
                return at;
        }
        QString destination;
        if (hasScheme(inner))
            destination = inner;
        else if (isEmail(inner))
            destination = QStringLiteral("mailto:") + inner;
        else
            return at;
        addHtml(anchor(destination, m_link) + escaped(inner) + QStringLiteral("</a>"));
        return close + 1;
    }

    // The colon's index is the scheme's length, so 2 to 32 characters are allowed: "ab:x" passes
    // and "a:x" does not. The first must be a letter.
    static bool hasScheme(const QString& text) {
        const qsizetype colon = text.indexOf(u':');
        if (colon < 2 || colon > 32 || !isAsciiLetter(text.at(0)))
            return false;
        for (qsizetype i = 1; i < colon; ++i) {
            const QChar c = text.at(i);
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'.' && c != u'-')
                return false;
        }
        return true;
    }

    // Needs exactly one "@" with something on both sides. The name before it may use more
    // punctuation than the domain after it, which is limited to letters, digits, dots and hyphens.
    static bool isEmail(const QString& text) {
        const qsizetype at = text.indexOf(u'@');
        if (at < 1 || at != text.lastIndexOf(u'@') || at + 1 >= text.size())
            return false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (i == at)
                continue;
            const bool allowed =
                i < at ? isAsciiLetter(c) || isAsciiDigit(c) ||
                             QStringView(u".!#$%&'*+/=?^_`{|}~-").contains(c)
                       : isAsciiLetter(c) || isAsciiDigit(c) || c == u'.' || c == u'-';
            if (!allowed)
                return false;
        }
        return true;
    }

    static bool isAsciiLetter(QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }
    static bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // A web address written without brackets: "http://", "https://" or "www." after a space, an
    // opening parenthesis, a delimiter or the start. Trailing punctuation and unbalanced closing
    // parentheses stay outside the link. Not inside the text of a bracketed link.
    qsizetype bareAutolink(qsizetype at) {
        // While a bracket is open it is not yet known whether it will become a link, and links may
        // not nest.
        if (hasActiveBracket())
            return at;
        if (at > 0) {
            const QChar before = m_text.at(at - 1);
            if (!before.isSpace() && !QStringView(u"*_~(").contains(before))
                return at;
        }
        const QStringView rest = QStringView(m_text).mid(at);
        qsizetype prefix = 0;
        for (const QStringView start :
             {QStringView(u"https://"), QStringView(u"http://"), QStringView(u"www.")}) {
            if (rest.startsWith(start, Qt::CaseInsensitive)) {
                prefix = start.size();
                break;
            }
        }
        if (prefix == 0)
            return at;
        qsizetype end = at + prefix;
        while (end < m_text.size() && !m_text.at(end).isSpace() && m_text.at(end) != u'<')
            ++end;
        while (end > at + prefix) {
            const QChar last = m_text.at(end - 1);
            if (QStringView(u"?!.,:*_~'\";").contains(last)) {
                --end;
            } else if (last == u')' && m_text.mid(at, end - at).count(u')') >
                                           m_text.mid(at, end - at).count(u'(')) {
                --end;
            } else {
                break;
            }
        }
        const QString link = m_text.mid(at, end - at);
        const QString host = link.mid(prefix).section(u'/', 0, 0).section(u'?', 0, 0);
        if (host.isEmpty() || (!host.contains(u'.') && prefix != 4))
            return at;
        for (const QChar c : host) {
            if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u'_' && c != u':')
                return at;
        }
        // The address without a scheme needs one in its destination, while the shown text stays as
        // written.
        const QString destination = prefix == 4 ? QStringLiteral("http://") + link : link;
        addHtml(anchor(destination, m_link) + escaped(link) + QStringLiteral("</a>"));
        return end;
    }

    qsizetype delimiterRun(qsizetype at) {
        const QChar c = m_text.at(at);
        const qsizetype length = runLength(at, c);
        const qsizetype after = at + length;
        // Three or more tildes strike nothing through.
        if (c == u'~' && length > 2) {
            m_pending += m_text.mid(at, length);
            return after;
        }
        const bool spaceBefore = isSpaceAt(m_text, at - 1);
        const bool spaceAfter = isSpaceAt(m_text, after);
        const bool punctuationBefore = isPunctuationAt(m_text, at - 1);
        const bool punctuationAfter = isPunctuationAt(m_text, after);
        // A left-flanking run leans on the text after it and may open; a right-flanking one leans
        // on the text before it and may close. Between two letters a run is both.
        const bool leftFlanking =
            !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
        const bool rightFlanking =
            !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);
        flushText();
        Node node;
        node.delimiter = c;
        node.length = node.original = int(length);
        if (c == u'_') {
            // Underscores are stricter so that names survive: in "snake_case" the run flanks both
            // sides with no punctuation around it, so it can neither open nor close. An asterisk
            // in the same place could do both.
            node.canOpen = leftFlanking && (!rightFlanking || punctuationBefore);
            node.canClose = rightFlanking && (!leftFlanking || punctuationAfter);
        } else {
            node.canOpen = leftFlanking;
            node.canClose = rightFlanking;
        }
        m_nodes.append(node);
        // Runs that can neither open nor close are stacked too; `resolveEmphasis` passes over them
        // and removes them at the end.
        push(int(m_nodes.size() - 1));
        return after;
    }

    // The stack is a doubly linked list of indices into `m_nodes`. Indices stay valid when the
    // list grows, which pointers would not.
    void push(int index) {
        Node& node = m_nodes[index];
        node.stacked = true;
        node.previous = m_top;
        if (m_top >= 0)
            m_nodes[m_top].next = index;
        m_top = index;
    }

    // Only the links change; the node stays in `m_nodes` and is still rendered. Its own links are
    // reset, so a caller walking the stack must read `next` beforehand.
    void unstack(int index) {
        Node& node = m_nodes[index];
        if (!node.stacked)
            return;
        if (node.previous >= 0)
            m_nodes[node.previous].next = node.next;
        if (node.next >= 0)
            m_nodes[node.next].previous = node.previous;
        if (m_top == index)
            m_top = node.previous;
        node.stacked = false;
        node.previous = node.next = -1;
    }

    // Flushing before and after gives the bracket a node to itself, so replacing it later touches
    // no neighbouring text. `m_top` is recorded so that emphasis inside the bracket can be
    // resolved apart from what came before it.
    void openBracket(qsizetype at, qsizetype length, bool image) {
        flushText();
        m_pending += m_text.mid(at, length);
        flushText();
        m_brackets.append(Bracket{int(m_nodes.size() - 1), image, true, m_top});
    }

    bool hasActiveBracket() const {
        for (const Bracket& bracket : m_brackets) {
            if (bracket.active)
                return true;
        }
        return false;
    }

    qsizetype closeBracket(qsizetype at) {
        if (m_brackets.isEmpty()) {
            m_pending += u']';
            return at + 1;
        }
        // The innermost bracket is used up whether or not it makes a link; if not, its node keeps
        // the literal bracket and the parenthesis is scanned as ordinary text.
        const Bracket bracket = m_brackets.takeLast();
        std::optional<std::pair<QString, qsizetype>> link;
        if (bracket.active)
            link = inlineDestination(at + 1);
        if (!link) {
            m_pending += u']';
            return at + 1;
        }
        flushText();
        // Emphasis in the link text is settled here, above the recorded stack top, so that no pair
        // can start inside the link and end outside it.
        resolveEmphasis(bracket.stackTop);
        const QString& destination = link->first;
        if (bracket.image || destination.isEmpty()) {
            // A picture is shown by its description; an empty destination links nowhere.
            m_nodes[bracket.node].html.clear();
            addHtml(QString());
        } else {
            m_nodes[bracket.node].html = anchor(destination, m_link);
            addHtml(QStringLiteral("</a>"));
            // Links do not nest: an outer "[" can no longer make one.
            for (Bracket& outer : m_brackets) {
                // Images stay active, since a picture's description may contain a link.
                if (!outer.image)
                    outer.active = false;
            }
        }
        return link->second;
    }

    // "(destination "title")" right after a closing bracket: the destination with its escapes
    // removed and the index after the closing parenthesis.
    std::optional<std::pair<QString, qsizetype>> inlineDestination(qsizetype at) const {
        // Any failure returns nothing and consumes nothing. For `(a "t")` starting at index 0 the
        // result is "a" and 7; the title is checked for its closing mark but dropped.
        if (at >= m_text.size() || m_text.at(at) != u'(')
            return std::nullopt;
        qsizetype i = skipSpaces(at + 1);
        QString destination;
        // In angle brackets the destination may contain spaces and unbalanced parentheses, but
        // neither a line break nor an unescaped "<".
        if (i < m_text.size() && m_text.at(i) == u'<') {
            ++i;
            while (i < m_text.size() && m_text.at(i) != u'>') {
                const QChar c = m_text.at(i);
                if (c == u'\n' || c == u'<')
                    return std::nullopt;
                if (c == u'\\' && i + 1 < m_text.size() && isAsciiPunctuation(m_text.at(i + 1)))
                    ++i;
                destination += m_text.at(i);
                ++i;
            }
            if (i >= m_text.size())
                return std::nullopt;
            ++i;
        } else {
            int depth = 0;
            while (i < m_text.size()) {
                const QChar c = m_text.at(i);
                if (c.isSpace() || c.unicode() < 0x20)
                    break;
                // Balanced parentheses belong to the destination: "(a(b)c)" gives "a(b)c", because
                // only a ")" at depth 0 ends it. Escaped ones are stepped over below without being
                // counted.
                if (c == u'(') {
                    ++depth;
                } else if (c == u')') {
                    if (depth == 0)
                        break;
                    --depth;
                }
                if (c == u'\\' && i + 1 < m_text.size() && isAsciiPunctuation(m_text.at(i + 1)))
                    ++i;
                destination += m_text.at(i);
                ++i;
            }
            if (depth != 0)
                return std::nullopt;
        }
        const qsizetype afterDestination = i;
        i = skipSpaces(i);
        // A title counts only after at least one space; a quote directly after the destination
        // would already have been read as part of it.
        if (i < m_text.size() && i > afterDestination &&
            QStringView(u"\"'(").contains(m_text.at(i))) {
            const QChar close = m_text.at(i) == u'(' ? QChar(u')') : m_text.at(i);
            ++i;
            while (i < m_text.size() && m_text.at(i) != close) {
                if (m_text.at(i) == u'\\' && i + 1 < m_text.size())
                    ++i;
                ++i;
            }
            if (i >= m_text.size())
                return std::nullopt;
            i = skipSpaces(i + 1);
        }
        if (i >= m_text.size() || m_text.at(i) != u')')
            return std::nullopt;
        return std::pair{destination, i + 1};
    }

    qsizetype skipSpaces(qsizetype at) const {
        while (at < m_text.size() && m_text.at(at).isSpace())
            ++at;
        return at;
    }

    // Matches closing runs with opening runs above `bottom` on the delimiter stack, innermost
    // first, and takes the runs it has looked at off the stack.
    void resolveEmphasis(int bottom) {
        // Per delimiter kind, closer's ability to open and length modulo 3: how far down a
        // search for an opener has already failed.
        std::array<int, 18> openersBottom;
        // A failed search is not repeated over the same runs, which keeps long sequences of
        // unmatched delimiters from costing quadratic time.
        openersBottom.fill(bottom);
        // Starts with the lowest run above `bottom` and moves up, so that earlier closers pair
        // first. `bottom` is still stacked at this point, because nested links remove only runs
        // above it.
        int current = bottom >= 0 ? m_nodes[bottom].next : firstStacked();
        while (current >= 0) {
            Node& closer = m_nodes[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            const int kind = closer.delimiter == u'*' ? 0 : closer.delimiter == u'_' ? 1 : 2;
            // Three kinds, two opening states and three remainders make 18 slots. An underscore
            // run of 4 that can also open gets 1 * 6 + 3 + 1 = 10.
            const int key = kind * 6 + (closer.canOpen ? 3 : 0) + closer.original % 3;
            int opener = closer.previous;
            while (opener >= 0 && opener != bottom && opener != openersBottom[key]) {
                const Node& candidate = m_nodes[opener];
                if (candidate.delimiter == closer.delimiter && candidate.canOpen &&
                    matches(candidate, closer))
                    break;
                opener = candidate.previous;
            }
            if (opener < 0 || opener == bottom || opener == openersBottom[key]) {
                // Later closers with the same key need not look at or below this run. The closer
                // itself lies above the mark, as it may still serve as an opener.
                openersBottom[key] = closer.previous;
                const int next = closer.next;
                if (!closer.canOpen)
                    unstack(current);
                current = next;
                continue;
            }
            Node& open = m_nodes[opener];
            // Strong emphasis is taken first. "***a***" uses 2 from each side for bold and then,
            // in the next round with the same closer, 1 for italics.
            int used = open.length >= 2 && closer.length >= 2 ? 2 : 1;
            if (closer.delimiter == u'~')
                used = closer.length;
            QString tag;
            if (closer.delimiter == u'~')
                tag = QStringLiteral("s");
            else
                tag = used == 2 ? QStringLiteral("b") : QStringLiteral("i");
            open.length -= used;
            closer.length -= used;
            // Later matches of the same run enclose earlier ones, so opening tags go in front and
            // closing tags at the back: "***a***" becomes "<i><b>a</b></i>".
            open.openTags.prepend(u'<' + tag + u'>');
            closer.closeTags.append(QStringLiteral("</") + tag + u'>');
            // Runs between the pair can no longer match across it without overlapping tags, so
            // they leave the stack and render as plain characters.
            for (int between = open.next; between >= 0 && between != current;) {
                const int next = m_nodes[between].next;
                unstack(between);
                between = next;
            }
            if (open.length == 0)
                unstack(opener);
            // With characters left, `current` stays put and the closer looks for another opener.
            if (closer.length == 0) {
                const int next = closer.next;
                unstack(current);
                current = next;
            }
        }
        // What is left above the bottom can no longer match anything.
        while (m_top >= 0 && m_top != bottom)
            unstack(m_top);
    }

    int firstStacked() const {
        int first = m_top;
        while (first >= 0 && m_nodes[first].previous >= 0)
            first = m_nodes[first].previous;
        return first;
    }

    // The "rule of three" for asterisks and underscores; tildes pair only with a run of their
    // own length.
    static bool matches(const Node& opener, const Node& closer) {
        if (closer.delimiter == u'~')
            return opener.length == closer.length;
        // When either run could both open and close, lengths adding up to a multiple of 3 do not
        // pair unless both are multiples. In "*foo**bar*" the last asterisk therefore skips the
        // middle run (2 + 1 = 3) and closes the first one.
        if ((opener.canClose || closer.canOpen) && (opener.original + closer.original) % 3 == 0 &&
            !(opener.original % 3 == 0 && closer.original % 3 == 0))
            return false;
        return true;
    }

    // A reference, so the text must outlive the parser.
    const QString& m_text;
    QColor m_link;
    QString m_pending;
    QList<Node> m_nodes;
    QList<Bracket> m_brackets;
    int m_top = -1;
};

} // namespace

namespace InlineMarkdown {

QString html(const QString& markdown, const QColor& linkColour) {
    // The parser is used up within this expression, while the caller's string is still alive.
    return Parser(markdown, linkColour).run();
}

QString escaped(QStringView text) {
    QString out;
    out.reserve(text.size() + 16);
    appendEscaped(out, text);
    return out;
}

} // namespace InlineMarkdown
