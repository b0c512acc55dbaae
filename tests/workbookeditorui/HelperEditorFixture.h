/*
 * Sets up a throwaway project for each test, with a fresh copy of the sales workbook that an
 * editor reads and saves through the real library and its helper. A test calls open(), which
 * returns when the first read has ended, and then drives the editor through click() and
 * generate(). Reads and saves end later than the call that starts them, so settle() runs the event
 * loop until the editor's state is no longer busy. reasons() looks at the outcome from outside the
 * editor, through a scan of the store.
 */
#pragma once

// The workbook editor over the real store and helper, on a copy of the sales workbook that
// LibreOffice wrote (tests/fixtures/workbookeditor/make-sales.sh): shared strings and
// LibreOffice's own styles, as a user's office program leaves a workbook.
#include "ArtifactLibrary.h"
#include "ArtifactStore.h"
#include "RecordingFiles.h"
#include "WorkbookBuilderDialog.h"
#include "WorkbookEditor.h"
#include "WorkbookEditorState.h"
#include "WorkbookGrid.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

// In milliseconds, and only an upper bound: a wait ends as soon as its condition holds.
constexpr int helperTimeout = 60000;

class WorkbookEditorWithHelper : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to exist first, as QFile::copy creates no directories.
        ASSERT_TRUE(QDir().mkpath(projectFolder()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_SALES_WORKBOOK), live()));
        // The copy takes over the permissions of its source, which may be read-only, while the
        // tests need to write to it.
        ASSERT_TRUE(QFile::setPermissions(live(), QFile::ReadOwner | QFile::WriteOwner));
        library = std::make_unique<ArtifactLibrary>(
            scratch.filePath(QStringLiteral("support")),
            WorkbookEngine::Helper{QStringLiteral(ZT_BIN_DIR "/ZorvelWorkbook")});
        store = std::make_unique<LibraryArtifactStore>(*library);
        QObject::connect(store.get(), &ArtifactStore::workbookSaved, [this] { ++saves; });
        workspace = ArtifactWorkspace::forProject(QStringLiteral("alice"), projectFolder());
    }

    QString projectFolder() const { return scratch.filePath(QStringLiteral("project")); }
    QString live() const { return projectFolder() + QStringLiteral("/sales.xlsx"); }

    WorkbookEditor& open() {
        window = std::make_unique<QWidget>();
        window->resize(1100, 700);
        ArtifactLibrary::Item item;
        item.path = QStringLiteral("sales.xlsx");
        item.url = QUrl::fromLocalFile(live());
        editor = new WorkbookEditor(WorkbookEditorContext{*store, workspace, item}, files,
                                    savePanel, window.get());
        (new QVBoxLayout(window.get()))->addWidget(editor);
        window->show();
        settle();
        return *editor;
    }

    // Waits until the running read or save has ended.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->state().busy(); }, helperTimeout));
    }

    void click(int r, int c, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        WorkbookGrid* grid = editor->grid();
        const QModelIndex index = grid->model()->index(r, c);
        // visualRect() is in viewport coordinates, so a cell out of view has to be scrolled in
        // before its centre can be clicked.
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers,
                          grid->visualRect(index).center());
    }

    // Counts from the page shown, not from the sheet: on a page that starts at C2, (0, 0) is C2.
    QString cellText(int r, int c) const {
        return editor->grid()->model()->index(r, c).data().toString();
    }

    // The reasons of the live workbook's versions, oldest first, as the panel would list them.
    QStringList reasons() {
        // Left empty until the scan answers, which tells "no answer yet" from an inventory without
        // files.
        std::optional<ArtifactLibrary::Inventory> inventory;
        store->scan(workspace, std::nullopt).then([&](ArtifactLibrary::Inventory found) {
            inventory = std::move(found);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return inventory.has_value(); }, helperTimeout));
        QStringList found;
        for (const auto& item : inventory ? inventory->items : QList<ArtifactLibrary::Item>{}) {
            if (item.path == u"sales.xlsx") {
                for (const auto& version : item.versions)
                    found.prepend(version.reason);
            }
        }
        return found;
    }

    // Generates the form open now with `range`.
    void generate(const QString& range) {
        WorkbookBuilderDialog* form = editor->builderDialog();
        ASSERT_TRUE(form);
        form->rangeField()->setText(range);
        QTest::mouseClick(form->generateButton(), Qt::LeftButton);
        settle();
    }

    // Members are destroyed in reverse order: the window goes before the store and library, and
    // the folder last.
    QTemporaryDir scratch;
    std::unique_ptr<ArtifactLibrary> library;
    std::unique_ptr<LibraryArtifactStore> store;
    ArtifactWorkspace workspace;
    RecordingFileOpener files;
    CancelledSavePanel savePanel;
    std::unique_ptr<QWidget> window;
    QPointer<WorkbookEditor> editor;
    int saves = 0;
};
