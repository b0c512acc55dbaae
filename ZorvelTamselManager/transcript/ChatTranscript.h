#pragma once

#include "ChatEntry.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class ArtifactPresenter;
class ManagerChat;
class TranscriptRow;
class UrlOpener;

// The scrolling transcript of the selected conversation: one row per entry of
// `ManagerChat::messages()`, in a column at most 730 wide, centred. Rows are kept by entry
// identifier: a streamed answer that grows updates its own row in place, and only the rows near
// the visible area are built, the others sized from their text until they are shown.
//
// The view follows the newest entry while the user stays within 120 of the end: it scrolls down
// for a new entry and for a growing answer of a running turn. Once the user has scrolled further
// up it leaves the position alone, except for the user's own new prompt and a change of
// conversation, which always bring the newest entry into view.
//
// Links in answers: a project file opens in the preview sheet (through `ArtifactPresenter`), and
// a link that is not one shows "无法打开项目文件" with the reason; "https", "http" and "mailto"
// links go to the desktop (through `UrlOpener`); anything else is ignored.
class ChatTranscript : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 730;
    static constexpr int sideInset = 28;
    static constexpr int topInset = 26;
    static constexpr int bottomInset = 20;
    static constexpr int rowSpacing = 22;
    // How far below the visible area the end may lie while the view still follows.
    static constexpr int followSlack = 120;

    // Project files go to `presenter`, web and mail links to `urls`; both must outlive the view.
    ChatTranscript(ManagerChat& chat, ArtifactPresenter& presenter, UrlOpener& urls,
                   QWidget* parent = nullptr);
    ~ChatTranscript() override;

    enum class LinkOutcome { handled, discarded, systemAction };
    // What a click on `link` in an answer does.
    LinkOutcome openLink(const QString& link);

    // Whether the view keeps up with the newest entry.
    bool following() const { return m_following; }
    // From the top of the visible area to the bottom of the whole content.
    int endOffset() const;
    int contentHeight() const { return m_contentHeight; }
    // Scrolls so that the newest row's bottom meets the bottom of the visible area.
    void scrollToLatest();

    // The text of the failed project link's alert while it is up.
    const std::optional<QString>& fileError() const { return m_fileError; }
    QMessageBox* alert() const { return m_alert; }

    int rowCount() const { return int(m_rows.size()); }
    // The built row of an entry; null while it is far from the visible area.
    TranscriptRow* rowWidget(const QUuid& id) const;
    int builtRowCount() const;

public slots:
    void sync();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QUuid id;
        ChatEntry::Role role = ChatEntry::Role::user;
        QString text;
        int height = 0;
        int sizedWidth = -1;   // the width `height` was found for
        bool measured = false; // `height` comes from the built row, not an estimate
        TranscriptRow* widget = nullptr;
    };
    // A row that keeps its place on screen while heights above it change.
    struct Anchor {
        QUuid id;
        int offset = 0; // its top minus the scroll position
    };
    enum class Target { keep, latest };

    void applyEntries(const QList<ChatEntry>& entries);
    void setRowText(Row& row, const QString& text);
    std::optional<Anchor> anchor() const;
    void layoutRows(Target target, const std::optional<Anchor>& keep);
    void computeTops();
    // Builds and measures the rows near the visible area; true when a height changed.
    bool realize(int position);
    void placeRows();
    void noteEnd();
    int columnWidth() const;
    int columnX() const;
    void showFileError(const QString& message);

    ManagerChat& m_chat;
    ArtifactPresenter& m_presenter;
    UrlOpener& m_urls;

    std::vector<Row> m_rows;
    std::vector<int> m_tops;
    int m_contentHeight = topInset + bottomInset;
    int m_viewportHeight = 0; // at the last layout
    bool m_laying = false;

    bool m_following = true;
    std::optional<int> m_lastEnd;
    std::optional<QUuid> m_watchedSelection;
    std::optional<QUuid> m_watchedLast;
    std::optional<qsizetype> m_watchedLength;

    std::optional<QString> m_fileError;
    QPointer<QMessageBox> m_alert;
};
