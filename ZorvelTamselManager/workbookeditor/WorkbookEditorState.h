#pragma once

#include "ArtifactLibrary.h"
#include "ArtifactWorkspace.h"
#include "WorkbookAddress.h"
#include "WorkbookBuilderForm.h"
#include "WorkbookEngine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class ArtifactStore;

// The workbook editor without its widgets: the page shown, the selection, the edit bar's content
// and the reads and saves that go through the artifact store one at a time. Views read it and
// redraw on `changed`.
class WorkbookEditorState : public QObject {
    Q_OBJECT
public:
    using Position = WorkbookAddress::Position;
    using Builder = WorkbookBuilderForm::Builder;

    // What the area under the edit bar shows.
    enum class Area { grid, progress, emptyState };

    inline static const QString busyText = QStringLiteral("正在处理工作簿…");
    inline static const QString emptyStateTitle = QStringLiteral("无法显示工作簿");

    // The store tells its own listeners of each save; the editor only shows the outcome.
    WorkbookEditorState(ArtifactStore& store, ArtifactWorkspace workspace,
                        ArtifactLibrary::Item artifact, QObject* parent = nullptr);
    ~WorkbookEditorState() override;

    const ArtifactLibrary::Item& artifact() const { return m_artifact; }
    const std::optional<WorkbookEngine::Result>& page() const { return m_page; }
    // Counts the pages applied, so a view can tell a new page from a new selection.
    quint64 pageRevision() const { return m_pageRevision; }
    const QString& digest() const { return m_digest; }
    const QString& sheet() const { return m_sheet; }
    qint64 row() const { return m_row; }
    qint64 column() const { return m_column; }
    const QString& selected() const { return m_selected; }
    const std::optional<Position>& anchor() const { return m_anchor; }
    const std::optional<Position>& selectedPosition() const { return m_selectedPosition; }
    const QString& content() const { return m_content; }
    const QString& kind() const { return m_kind; }
    bool busy() const { return m_busy; }
    const QString& error() const { return m_error; }
    const QString& message() const { return m_message; }
    const QString& address() const { return m_address; }

    // Edit bar and address field input.
    void setContent(const QString& content);
    void setKind(const QString& kind);
    void setAddress(const QString& address);

    // Starts a page read unless one is running; returns at once.
    void load(const QString& sheet, qint64 row, qint64 column, const QString& focus);
    // The first read: the workbook's first sheet from A1.
    void start() { load({}, 1, 1, {}); }
    // Goes to the address typed in the address field.
    void jump();
    // The sheet picker: the chosen sheet from A1.
    void chooseSheet(const QString& sheet) { load(sheet, 1, 1, {}); }

    // The navigation bar.
    bool canPageUp() const { return m_row >= 2; }
    bool canPageDown() const { return m_row <= WorkbookAddress::lastPageRow - 1; }
    bool canPageLeft() const { return m_column >= 2; }
    bool canPageRight() const { return m_column <= WorkbookAddress::lastPageColumn - 1; }
    void pageUp();
    void pageDown();
    void pageLeft();
    void pageRight();
    // Rereads the page shown and selects the selected cell again.
    void reload() { load(m_sheet, m_row, m_column, m_selected); }
    // The status line's retry after a failed first read.
    void retry() { load(m_sheet, m_row, m_column, {}); }

    // The data cell at row index r and column index c of the page shown (both from 0); none
    // outside the page or past a short row.
    struct GridCell {
        QString name;
        Position position;
        QString display;
        WorkbookEngine::Cell cell;
    };
    std::optional<GridCell> gridCell(qsizetype r, qsizetype c) const;

    // A click on a data cell; `shift` when the click carried the Shift modifier.
    void select(const QString& name, Position position, const WorkbookEngine::Cell& cell,
                bool shift = false);
    bool isHighlighted(Position position) const;
    std::optional<QString> highlightedRange() const;
    QString rangeButtonTitle() const;
    bool canToggleAnchor() const { return m_selectedPosition.has_value(); }
    void toggleAnchor();

    // Saving: the edit bar's cell, or any "edit", "chart" or "pivot" request.
    void saveCell();
    void save(const WorkbookEngine::Request& request);

    // The chart and pivot form as it opens now.
    WorkbookBuilderForm openForm(Builder operation) const {
        return WorkbookBuilderForm::open(operation, m_sheet, highlightedRange());
    }

    // What the bars offer.
    bool toolbarEnabled() const { return !m_busy; }
    bool builderEnabled() const { return !m_busy && m_page.has_value(); }
    bool previewEnabled() const { return !m_busy && m_artifact.url.has_value(); }
    bool navigationEnabled() const { return !m_busy && m_page.has_value(); }
    bool editBarEnabled() const { return !m_busy && m_page.has_value(); }
    bool cellEditingEnabled() const { return editBarEnabled() && !m_selected.isEmpty(); }
    bool contentEnabled() const { return cellEditingEnabled() && m_kind != u"blank"; }
    QString contentPlaceholder() const;
    Area area() const;
    bool statusVisible() const;
    // The status line's text, in red when `statusIsError`.
    QString statusText() const;
    bool statusIsError() const { return !m_error.isEmpty(); }
    bool retryOffered() const { return !m_page && !m_busy; }

signals:
    void changed();

private:
    // Reads one page and applies it unless the editor went away meanwhile; throws the failure.
    static QCoro::Task<> loadPage(QPointer<WorkbookEditorState> self, QString sheet, qint64 row,
                                  qint64 column, QString focus);
    void applyPage(const ArtifactLibrary::WorkbookRead& read, qint64 row, qint64 column,
                   const QString& focus);
    void setBusy(bool busy);

    ArtifactStore& m_store;
    ArtifactWorkspace m_workspace;
    ArtifactLibrary::Item m_artifact;

    std::optional<WorkbookEngine::Result> m_page;
    quint64 m_pageRevision = 0;
    QString m_digest;
    QString m_sheet;
    qint64 m_row = 1;
    qint64 m_column = 1;
    QString m_selected;
    std::optional<Position> m_anchor;
    std::optional<Position> m_selectedPosition;
    QString m_content;
    QString m_kind = QStringLiteral("text");
    bool m_busy = false;
    QString m_error;
    QString m_message;
    QString m_address;
};
