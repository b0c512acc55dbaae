/*
 * Shows a conversation as a scrolling column and keeps row widgets only around the visible part.
 * `sync()` compares the chat's state with a few watched values to choose between going to the
 * newest entry and holding the reader's place, then updates the rows and lays them out.
 * `layoutRows()` repeats computing tops, scrolling and building until the measured heights settle,
 * and `placeRows()` then moves the widgets. `m_tops` runs parallel to `m_rows`, so it must be
 * recomputed after the rows change and before it is used to place them.
 */
#include "ChatTranscript.h"

#include "TranscriptPainting.h"
#include "Appearance.h"
#include "ManagerChat.h"
#include "ProjectArtifact.h"
#include "Sheets.h"
#include "TranscriptColors.h"
#include "TranscriptOpeners.h"
#include "TranscriptRows.h"
#include "TranscriptScrollBar.h"

#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>

namespace {

// The length of the text in UTF-8 bytes: how the view notices that an answer grew, without
// keeping or comparing the text.
qsizetype utf8Length(const QString& text) {
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && data[i + 1].isLowSurrogate()) {
            // A surrogate pair is one character of four bytes, so the low half is skipped as well.
            bytes += 4;
            ++i;
        } else {
            // A surrogate without its partner also lands here and counts three bytes, the length
            // of the replacement character.
            bytes += 3;
        }
    }
    return bytes;
}

// The view keeps its own copy of a row's text and extends it while an answer streams. Holding
// the controller's string instead would make the controller copy the whole answer for every
// streamed piece it appends.
void keepText(QString& kept, const QString& text) {
    // If "Hel" is kept and "Hello" arrives, only "lo" is appended. Any other change takes a fresh
    // copy from the raw characters, because plain assignment would share the buffer.
    if (text.size() > kept.size() && QStringView(text).first(kept.size()) == QStringView(kept))
        kept.append(QStringView(text).sliced(kept.size()));
    else
        kept = QString(text.constData(), text.size());
}

bool sameText(const QString& a, const QString& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

ChatTranscript::ChatTranscript(ManagerChat& chat, ArtifactPresenter& presenter, UrlOpener& urls,
                               QWidget* parent)
    : QAbstractScrollArea(parent), m_chat(chat), m_presenter(presenter), m_urls(urls) {
    setObjectName(QStringLiteral("ChatTranscript"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // `layoutRows()` casts the bar to this type without checking, so no other kind may be
    // installed.
    setVerticalScrollBar(new TranscriptScrollBar(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Promises Qt that `paintEvent()` covers every exposed pixel, which it does by filling the
    // whole region with the background.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(24);

    // The first values of the watched state are where the view starts, not changes.
    const QList<ChatEntry> entries = m_chat.messages();
    m_watchedSelection = m_chat.selectedID();
    if (!entries.isEmpty()) {
        m_watchedLast = entries.last().id;
        m_watchedLength = utf8Length(entries.last().text);
    }
    applyEntries(entries);
    layoutRows(Target::latest, std::nullopt);

    // One change may raise several of these signals. A repeated `sync()` finds the watched values
    // equal and just keeps the position.
    for (auto signal : {&ManagerChat::threadsChanged, &ManagerChat::selectedIDChanged,
                        &ManagerChat::pendingPromptChanged, &ManagerChat::runningChanged})
        connect(&chat, signal, this, &ChatTranscript::sync);
}

ChatTranscript::~ChatTranscript() {
    // The alert's parent is the window, not this view, so it would otherwise outlive the view.
    if (m_alert)
        delete m_alert.data();
}

void ChatTranscript::sync() {
    const QList<ChatEntry> entries = m_chat.messages();
    // The watched values are judged with `following` as the last layout left it.
    bool scroll = false;
    const std::optional<QUuid> selected = m_chat.selectedID();
    // Another conversation opens at its end, whether or not the view was following.
    if (selected != m_watchedSelection) {
        m_watchedSelection = selected;
        scroll = true;
    }
    const std::optional<QUuid> last =
        entries.isEmpty() ? std::nullopt : std::optional<QUuid>(entries.last().id);
    if (last != m_watchedLast) {
        m_watchedLast = last;
        // The user's own new prompt always brings the view down.
        if (m_following || (last && entries.last().role == ChatEntry::Role::user))
            scroll = true;
    }
    const std::optional<qsizetype> length =
        entries.isEmpty() ? std::nullopt
                          : std::optional<qsizetype>(utf8Length(entries.last().text));
    // Growth pulls the view down only during a run and while the reader is near the end. A
    // replacement of equal length goes unnoticed here, but `applyEntries()` still updates the row.
    if (length != m_watchedLength) {
        m_watchedLength = length;
        if (m_following && m_chat.running())
            scroll = true;
    }
    // Must come before `applyEntries()`: the anchor pairs `m_rows` with `m_tops`, and the tops
    // still describe the old rows.
    const std::optional<Anchor> keep = anchor();
    applyEntries(entries);
    layoutRows(scroll ? Target::latest : Target::keep, keep);
}

void ChatTranscript::applyEntries(const QList<ChatEntry>& entries) {
    bool sameRows = qsizetype(m_rows.size()) == entries.size();
    for (qsizetype i = 0; sameRows && i < entries.size(); ++i)
        sameRows = m_rows[i].id == entries.at(i).id && m_rows[i].role == entries.at(i).role;
    if (sameRows) {
        // The usual change while an answer streams: one row's text grew.
        for (qsizetype i = 0; i < entries.size(); ++i)
            setRowText(m_rows[i], entries.at(i).text);
        return;
    }

    QHash<QUuid, qsizetype> previous;
    previous.reserve(qsizetype(m_rows.size()));
    // Goes backwards because a later insert replaces an earlier one: if an id occurs twice, the
    // first row is the one found.
    for (qsizetype i = qsizetype(m_rows.size()) - 1; i >= 0; --i)
        previous.insert(m_rows[i].id, i);
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (const ChatEntry& entry : entries) {
        const auto found = previous.constFind(entry.id);
        if (found != previous.cend() && m_rows[*found].role == entry.role) {
            // Moves the row with its widget and measured height, and leaves an empty one whose
            // null widget the delete loop below passes over. Erasing the id keeps a second entry
            // with the same id from taking the emptied row.
            Row row = std::exchange(m_rows[*found], Row{});
            previous.erase(found);
            setRowText(row, entry.text);
            rows.push_back(std::move(row));
            continue;
        }
        Row row;
        row.id = entry.id;
        row.role = entry.role;
        keepText(row.text, entry.text);
        rows.push_back(std::move(row));
    }
    // What remains here are rows whose entry is gone or has changed its role.
    for (Row& row : m_rows)
        delete row.widget;
    m_rows = std::move(rows);
}

void ChatTranscript::setRowText(Row& row, const QString& text) {
    if (sameText(row.text, text))
        return;
    keepText(row.text, text);
    row.measured = false;
    // A built row is measured again by `realize()`. For an unbuilt one, -1 matches no column
    // width, as that is at least 1, so `computeTops()` makes a new estimate.
    if (row.widget)
        row.widget->setText(text);
    else
        row.sizedWidth = -1;
}

std::optional<ChatTranscript::Anchor> ChatTranscript::anchor() const {
    const int position = verticalScrollBar()->value();
    // Picks the first row that ends below the top of the view. At position 500, a row at 480 with
    // height 100 gives the offset -20; if its top later moves to 560, `layoutRows()` scrolls to
    // 580 and the row stays put on screen. With no rows, or past the last one, there is no anchor.
    for (std::size_t i = 0; i < m_rows.size() && i < m_tops.size(); ++i) {
        if (m_tops[i] + m_rows[i].height > position)
            return Anchor{m_rows[i].id, m_tops[i] - position};
    }
    return std::nullopt;
}

int ChatTranscript::columnWidth() const {
    return std::max(1, std::min(maximumColumnWidth, viewport()->width() - 2 * sideInset));
}

int ChatTranscript::columnX() const {
    const int framed = columnWidth() + 2 * sideInset;
    // In a narrow view the column shrinks until the framed width equals the viewport, leaving just
    // the side inset. The lower limit of 0 matters when even the two insets do not fit.
    return std::max(0, (viewport()->width() - framed) / 2) + sideInset;
}

void ChatTranscript::computeTops() {
    const int width = columnWidth();
    m_tops.resize(m_rows.size());
    int y = topInset;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (row.sizedWidth != width) {
            // A row measured at another width keeps that height as its estimate.
            if (!row.measured && !row.widget)
                row.height = TranscriptRow::estimatedHeight(row.role, row.text, width);
            row.sizedWidth = width;
            row.measured = false;
        }
        // Spacing goes between rows only: heights 40 and 60 put the second top at `topInset + 40 +
        // rowSpacing`.
        if (i > 0)
            y += rowSpacing;
        m_tops[i] = y;
        y += row.height;
    }
    m_contentHeight = y + bottomInset;
}

// Builds the rows within half a viewport beyond either edge: at position 1000 with 800 visible,
// the band runs from 600 to 2200. Returns true if a measured height differed from the one in use,
// which means the tops are out of date.
bool ChatTranscript::realize(int position) {
    const int visible = viewport()->height();
    const int from = position - visible / 2;
    const int to = position + visible + visible / 2;
    const int width = columnWidth();
    bool changed = false;
    // The first row whose bottom reaches into the band.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), from);
    // The search finds the first top beyond `from`; the row before it may still reach into the
    // band, so building starts there. This relies on the tops being in ascending order.
    std::size_t index = first == m_tops.begin() ? 0 : std::size_t(first - m_tops.begin()) - 1;
    for (; index < m_rows.size() && m_tops[index] <= to; ++index) {
        Row& row = m_rows[index];
        if (!row.widget) {
            ChatEntry entry;
            entry.id = row.id;
            entry.role = row.role;
            entry.text = row.text;
            row.widget = TranscriptRow::make(
                entry, [this](const QString& link) { openLink(link); }, viewport());
            // The height so far may be an estimate or come from an earlier widget, so the new
            // widget has to be measured.
            row.measured = false;
        }
    }
    // Every built row is measured, also one out of the band whose text changed, so that a
    // growing answer moves the end even while the user reads further up.
    for (Row& row : m_rows) {
        if (!row.widget || row.measured)
            continue;
        const int height = row.widget->heightForWidth(width);
        row.measured = true;
        row.sizedWidth = width;
        if (height != row.height) {
            row.height = height;
            changed = true;
        }
    }
    return changed;
}

void ChatTranscript::layoutRows(Target target, const std::optional<Anchor>& keep) {
    // Setting the range and value below can scroll or resize the viewport. The flag keeps
    // `scrollContentsBy()` and `resizeEvent()` from starting another layout inside this one.
    m_laying = true;
    auto* bar = static_cast<TranscriptScrollBar*>(verticalScrollBar());
    bar->hold();
    const int visible = viewport()->height();
    // Real heights replace estimates, which shifts the tops and can bring other rows into the
    // band. The loop ends once nothing changes, and the limit stops it if the heights never
    // settle.
    for (int pass = 0; pass < 6; ++pass) {
        computeTops();
        const int maximum = std::max(0, m_contentHeight - visible);
        bar->setRange(0, maximum);
        bar->setPageStep(visible);
        int position = bar->value();
        if (target == Target::latest && !m_rows.empty()) {
            // Puts the last row's bottom at the viewport's bottom: a top of 900 and a height of
            // 300 with 800 visible give 400.
            position = m_tops.back() + m_rows.back().height - visible;
        } else if (keep) {
            // If the anchored row is no longer in the list, the bar's current value stands.
            for (std::size_t i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].id == keep->id) {
                    position = m_tops[i] - keep->offset;
                    break;
                }
            }
        }
        bar->setValue(std::clamp(position, 0, maximum));
        if (!realize(bar->value()))
            break;
    }
    bar->release();
    placeRows();
    // Remembered for `resizeEvent()`, which needs the height this scroll position was chosen for.
    m_viewportHeight = visible;
    m_laying = false;
    noteEnd();
}

void ChatTranscript::placeRows() {
    const int position = verticalScrollBar()->value();
    const int visible = viewport()->height();
    const int x = columnX();
    const int width = columnWidth();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (!row.widget)
            continue;
        const int top = m_tops[i] - position;
        // Rows well out of sight are let go; they are built again when they come back.
        if (top + row.height < -2 * visible || top > 3 * visible) {
            // With 800 visible, a row goes once it ends more than 1600 above the view or starts
            // more than 2400 below its top. Building stops 400 beyond the edges, and this gap
            // keeps a row from being built and dropped in turn by small scrolls. The height stays
            // in the row, so the layout does not shift.
            delete row.widget;
            row.widget = nullptr;
            continue;
        }
        const QRect frame(x, top, width, row.height);
        if (row.widget->geometry() != frame)
            row.widget->setGeometry(frame);
        if (row.widget->isHidden())
            row.widget->show();
        row.widget->settle();
    }
}

int ChatTranscript::endOffset() const {
    return m_contentHeight - verticalScrollBar()->value();
}

void ChatTranscript::noteEnd() {
    const int end = endOffset();
    // An unchanged distance to the end leaves `m_following` as it was, even if the viewport's
    // height has changed.
    if (m_lastEnd == end)
        return;
    m_lastEnd = end;
    // Fully scrolled down, the distance equals the viewport height: content of 2000 at position
    // 1200 leaves 800. Following tolerates `followSlack` more than that.
    m_following = end <= viewport()->height() + followSlack;
}

void ChatTranscript::scrollToLatest() {
    if (m_rows.empty())
        return;
    layoutRows(Target::latest, std::nullopt);
}

// Null means either an unknown id or a row that is not built at present.
TranscriptRow* ChatTranscript::rowWidget(const QUuid& id) const {
    for (const Row& row : m_rows) {
        if (row.id == id)
            return row.widget;
    }
    return nullptr;
}

int ChatTranscript::builtRowCount() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(),
                             [](const Row& row) { return row.widget != nullptr; }));
}

void ChatTranscript::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (m_laying)
        return;
    // A view showing the newest entry keeps showing it when it changes size (the window, or the
    // composer below growing); otherwise the rows at the top stay where they are.
    const bool atLatest =
        !m_rows.empty() && endOffset() <= m_viewportHeight + bottomInset && m_following;
    // The viewport already has its new height, so the test above uses the one from the last
    // layout. It allows for `bottomInset` because `Target::latest` aligns the last row, not the
    // end of the content.
    layoutRows(atLatest ? Target::latest : Target::keep, anchor());
}

void ChatTranscript::scrollContentsBy(int dx, int dy) {
    // Moves the rows with what they have drawn; only the uncovered strip is painted.
    viewport()->scroll(dx, dy);
    // During a layout, `placeRows()` sets the final positions at the end.
    if (m_laying)
        return;
    // The bar already holds the new value, so the anchor is the row now at the top. It stays there
    // while rows coming into the band are built and measured.
    layoutRows(Target::keep, anchor());
}

void ChatTranscript::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    for (const QRect& area : event->region())
        TranscriptPainting::fillTall(p, area, TranscriptColors::of(this).background);
}

void ChatTranscript::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window
    // returns, and keeps the reader's place.
    if (!event->spontaneous())
        scrollToLatest();
}

ChatTranscript::LinkOutcome ChatTranscript::openLink(const QString& link) {
    if (!ProjectArtifact::isLocal(link)) {
        // Lower case lets "HTTPS" pass too. Without a colon the index is -1 and `left()` returns
        // the whole text, which is then judged as the scheme.
        const QString scheme = link.left(link.indexOf(u':')).toLower();
        if (scheme != u"https" && scheme != u"http" && scheme != u"mailto")
            return LinkOutcome::discarded;
        const QUrl url(link, QUrl::TolerantMode);
        if (url.isValid())
            m_urls.openUrl(url);
        return LinkOutcome::systemAction;
    }
    try {
        // With no project selected, an empty URL is passed as the project. A failure to resolve or
        // present ends in the alert, and the link counts as handled either way.
        const ProjectArtifact artifact =
            ProjectArtifact::resolve(link, m_chat.selectedProject().value_or(QUrl()));
        m_presenter.present(artifact);
    } catch (const ProjectArtifact::Failure& failure) {
        showFileError(failure.description());
    }
    return LinkOutcome::handled;
}

void ChatTranscript::showFileError(const QString& message) {
    // At most one alert is open; a new error replaces the old one.
    if (m_alert)
        delete m_alert.data();
    m_fileError = message;
    auto* alert = new QMessageBox(window());
    alert->setWindowTitle(QStringLiteral("无法打开项目文件"));
    alert->setText(QStringLiteral("无法打开项目文件"));
    alert->setInformativeText(message);
    // Keeps markup characters in the message, such as those in a file name, from being read as
    // rich text.
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->addButton(QStringLiteral("好"), QMessageBox::RejectRole);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // Only the current alert may clear the message; one already replaced must not wipe its
        // successor's.
        if (m_alert == alert)
            m_fileError.reset();
    });
    m_alert = alert;
    centreOnWindow(alert);
    // Returns at once, so the end of the dialog is learnt through `finished`.
    alert->open();
}
