/*
 * Shows one file as a table or through the file preview, starting from a loading page. The
 * constructor picks the route by path: a CSV is read at once, a workbook that cannot be drawn is
 * read through the store, and the rest goes to showFile(). The routes can lead into each other: a
 * failed table read ends in showFile(), and a workbook that turns out not to be drawable goes from
 * there back to readWorkbook(). Both showTable() and showFile() set the mode and emit loaded().
 */
#include "ArtifactPreviewPane.h"

#include "ArtifactStore.h"
#include "ArtifactsPanelRules.h"
#include "CsvPage.h"
#include "FileHead.h"
#include "FilePreview.h"
#include "Fonts.h"
#include "PlainText.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace {

QString columnName(int column) {
    QString name;
    // Letters run from 1 with no zero digit, hence the n - 1. Column 26 gives Z and ends; column
    // 28 gives B, then n becomes 1 and puts A in front, making AB. Zero gives an empty name.
    for (int n = column; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

bool isCsv(const QString& path) {
    const QString name = ArtifactsPanel::fileName(path);
    // Without a dot, section() returns the whole name, so a file called just "csv" would pass the
    // first test; the second one rules it out.
    return name.section(u'.', -1).toLower() == QStringLiteral("csv") && name.contains(u'.');
}

} // namespace

bool ArtifactPreviewPane::tabular(const QString& path) {
    return ArtifactsPanel::isWorkbook(path) || isCsv(path);
}

// A CSV or a file sent straight to the preview is handled before the constructor returns, so
// loaded() has already been emitted by then. A creator that connects afterwards should look at
// mode() too.
ArtifactPreviewPane::ArtifactPreviewPane(ArtifactStore& store, const ArtifactWorkspace& workspace,
                                         const QString& path, const QUrl& url, QWidget* parent)
    : QWidget(parent), m_path(path), m_url(url), m_store(&store), m_workspace(workspace),
      m_pages(new QStackedLayout(this)),
      m_loading(PlainText::label(QStringLiteral("正在载入预览…"), this)) {
    setAccessibleName(QStringLiteral("文件预览"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(m_loading);
    // A workbook that LibreOffice can draw shows every sheet it prints, formats and charts
    // included; the helper's table of the first page stands in when it cannot.
    if (ArtifactsPanel::isWorkbook(path) && !FilePreview::drawsOffice(path))
        readWorkbook();
    else if (isCsv(path))
        readCsv();
    else
        showFile({});
}

void ArtifactPreviewPane::readWorkbook() {
    WorkbookEngine::Request request;
    request.operation = QStringLiteral("read");
    // The first sheet, from A1.
    [](QPointer<ArtifactPreviewPane> self,
       QCoro::Task<ArtifactLibrary::WorkbookRead> read) -> QCoro::Task<> {
        QString failure;
        std::optional<WorkbookEngine::Result> page;
        try {
            page = (co_await read).result;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // The pane may have been deleted while the store was reading, so nothing of it is touched
        // before this check.
        if (!self)
            co_return;
        if (!page) {
            // The reason is passed on to be shown above the file. A non-empty one also keeps
            // showFile() from sending the workbook back here, which would repeat the failed read.
            self->showFile(failure);
            co_return;
        }
        QList<QStringList> rows;
        for (const QList<WorkbookEngine::Cell>& cells :
             page->rows.value_or(QList<QList<WorkbookEngine::Cell>>{})) {
            QStringList values;
            for (const WorkbookEngine::Cell& cell : cells)
                values.append(cell.value);
            rows.append(values);
        }
        self->showTable(page->columns.value_or(QStringList{}), rows, 1);
    }(this, m_store->readWorkbook(m_path, m_workspace, request));
}

void ArtifactPreviewPane::readCsv() {
    // Reads no more than the preview's text limit, since one page is shown. A file that cannot be
    // read goes to the file preview without a reason.
    const std::optional<QByteArray> head =
        readFileHead(m_url.toLocalFile(), FilePreview::textLimit);
    if (!head) {
        showFile({});
        return;
    }
    const QList<QStringList> rows = CsvPage::read(*head, pageRows, pageColumns);
    // Rows may differ in length, so the widest one sets the columns: rows of 3 and 5 values give A
    // to E.
    int width = 0;
    for (const QStringList& row : rows)
        width = std::max(width, int(row.size()));
    QStringList columns;
    for (int c = 1; c <= width; ++c)
        columns.append(columnName(c));
    showTable(columns, rows, 1);
}

void ArtifactPreviewPane::showTable(const QStringList& columns, const QList<QStringList>& rows,
                                    int firstRow) {
    m_table = new QTableWidget(int(rows.size()), int(columns.size()), this);
    m_table->setAccessibleName(QStringLiteral("工作表预览"));
    m_table->setHorizontalHeaderLabels(columns);
    QStringList numbers;
    for (int r = 0; r < rows.size(); ++r)
        numbers.append(QString::number(firstRow + r));
    m_table->setVerticalHeaderLabels(numbers);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    for (int r = 0; r < rows.size(); ++r) {
        // A short row leaves its remaining cells empty, and values beyond the last column are not
        // shown.
        for (int c = 0; c < rows[r].size() && c < columns.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }
    m_table->horizontalHeader()->setDefaultSectionSize(112);
    m_pages->addWidget(m_table);
    m_pages->setCurrentWidget(m_table);
    m_mode = Mode::table;
    emit loaded();
}

void ArtifactPreviewPane::showFile(const QString& failure) {
    m_failure = failure;
    m_fileArea = new QWidget(this);
    auto* column = new QVBoxLayout(m_fileArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The note takes space only when there is a reason to show, in the placeholder colour above
    // the preview.
    if (!failure.isEmpty()) {
        QLabel* note = PlainText::label(failure, m_fileArea);
        note->setFont(Fonts::ui(11));
        note->setWordWrap(true);
        note->setContentsMargins(12, 8, 12, 8);
        QPalette muted = note->palette();
        muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
        note->setPalette(muted);
        column->addWidget(note);
    }
    m_file = new FilePreview(m_fileArea);
    m_file->setAccessibleName(QStringLiteral("文件预览"));
    column->addWidget(m_file, 1);
    m_pages->addWidget(m_fileArea);
    m_pages->setCurrentWidget(m_fileArea);
    // Whether LibreOffice can draw here is learnt from the first file it is asked to draw: a
    // workbook that found it cannot falls back to the table, as every later one does at once.
    if (failure.isEmpty() && ArtifactsPanel::isWorkbook(m_path)) {
        connect(m_file, &FilePreview::loaded, this, [this] {
            // Goes on only if the file is still shown, the preview fell back to plain facts, and
            // drawing is now known to be impossible. Facts alone are not enough, as drawing may
            // still be possible here.
            if (m_mode != Mode::file || m_file->kind() != FilePreview::Kind::facts ||
                FilePreview::drawsOffice(m_path))
                return;
            m_pages->removeWidget(m_fileArea);
            // This runs inside a signal from the preview, which lies within this area. Deleting it
            // directly would destroy the sender while it is still emitting, so deletion waits for
            // the event loop and the pointers are cleared now.
            m_fileArea->deleteLater();
            m_fileArea = nullptr;
            m_file = nullptr;
            m_mode = Mode::loading;
            m_pages->setCurrentWidget(m_loading);
            readWorkbook();
        });
    }
    m_file->setUrl(m_url);
    m_mode = Mode::file;
    emit loaded();
}
