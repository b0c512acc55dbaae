#pragma once

#include "FakeArtifactStore.h"
#include "RecordingFiles.h"
#include "WorkbookAddress.h"
#include "WorkbookEditor.h"
#include "WorkbookEditorState.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QUrl>

#include <memory>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

// A workbook editor over a store that the test answers, in a window of its own.
class EditorFixture : public ::testing::Test {
protected:
    using Op = FakeArtifactStore::Operation;

    // Counts the saves the store announces to its listeners.
    EditorFixture() {
        QObject::connect(&store, &ArtifactStore::workbookSaved, [this] { ++saves; });
    }

    // A full page of sheet `sheet` from (row, column) whose cells hold their own names as text.
    static ArtifactLibrary::WorkbookRead page(const QString& sheet, qint64 row, qint64 column,
                                              const QString& digest = QStringLiteral("d1")) {
        WorkbookEngine::Result result;
        result.sheets = QStringList{QStringLiteral("Data"), QStringLiteral("Other")};
        result.sheet = sheet;
        QStringList columns;
        for (qint64 c = 0; c < WorkbookAddress::pageColumns; ++c)
            columns << WorkbookAddress::columnName(column + c);
        result.columns = columns;
        QList<QList<WorkbookEngine::Cell>> rows;
        for (qint64 r = 0; r < WorkbookAddress::pageRows; ++r) {
            QList<WorkbookEngine::Cell> cells;
            for (const QString& letters : columns) {
                const QString name = letters + QString::number(row + r);
                cells << WorkbookEngine::Cell{name, std::nullopt, name, QStringLiteral("text")};
            }
            rows << cells;
        }
        result.rows = rows;
        return {result, digest};
    }

    // An editor for "out/book.xlsx", with its live file unless `live` is false; shown at once.
    WorkbookEditor& open(bool live = true) {
        window = std::make_unique<QWidget>();
        window->resize(1000, 640);
        ArtifactLibrary::Item item;
        item.path = QStringLiteral("out/book.xlsx");
        if (live)
            item.url = QUrl::fromLocalFile(liveFile());
        WorkbookEditorContext context{store, ArtifactWorkspace{}, item};
        QWidget* made = WorkbookEditor::factory(files, savePanel)(context, window.get());
        editor = qobject_cast<WorkbookEditor*>(made);
        EXPECT_TRUE(editor);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(made);
        window->show();
        return *editor;
    }

    // Answers the waiting read with the page it asked for.
    WorkbookEngine::Request answerRead(const QString& sheet = QStringLiteral("Data"),
                                       const QString& digest = QStringLiteral("d1")) {
        EXPECT_EQ(store.waiting(Op::readWorkbook), 1);
        if (store.waiting(Op::readWorkbook) == 0)
            return {};
        const WorkbookEngine::Request request = store.waitingCall(Op::readWorkbook).request;
        store.answer(Op::readWorkbook, page(sheet, request.row, request.column, digest));
        return request;
    }

    // A file standing for the live workbook (the preview shows what it can of it).
    QString liveFile() {
        const QString path = folder.filePath(QStringLiteral("book.xlsx"));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("not a real workbook");
        return path;
    }

    QTemporaryDir folder;
    FakeArtifactStore store;
    RecordingFileOpener files;
    CancelledSavePanel savePanel;
    int saves = 0;
    std::unique_ptr<QWidget> window;
    QPointer<WorkbookEditor> editor;
};
