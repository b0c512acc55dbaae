/*
 * Opens file dialogs through ChatOpenPanel and works them as a user would, to check what the
 * callback receives. A test builds a request, opens it over a shown window, finds the QFileDialog
 * among the window's children and ends it by confirming or rejecting. It then waits for the dialog
 * to be deleted before it reads the recorded choice or opens another. The helpers find the list
 * and buttons by the object names inside Qt's own dialog, so they don't work on a native one.
 */
#include "ChatOpenPanel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Counting calls apart from the URLs tells a cancel (one call, empty list) from no answer at all
// (zero calls).
struct Choice {
    int calls = 0;
    QList<QUrl> urls;
};

class ChatOpenPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The count in `choice` keeps growing from one dialog to the next, so a test that opens
    // several resets it in between.
    QFileDialog* open(const OpenPanelRequest& request) {
        panel.open(request, [this](QList<QUrl> urls) {
            ++choice.calls;
            choice.urls = std::move(urls);
        });
        // The dialog is looked up as a child of the window. An earlier one must be deleted by
        // then, or the search could return it instead of the new one.
        return window.findChild<QFileDialog*>();
    }

    // A request for exactly one folder. An empty `start` leaves the starting folder to the panel.
    static OpenPanelRequest folderRequest(std::optional<QUrl> start) {
        OpenPanelRequest request;
        request.folders = true;
        request.files = false;
        request.multiple = false;
        request.start = std::move(start);
        request.confirm = QStringLiteral("选择项目");
        return request;
    }

    // Declared before the panel, which holds its address, so that the panel is destroyed first.
    QWidget window;
    ChatOpenPanel panel{&window};
    Choice choice;
};

TEST_F(ChatOpenPanelTest, StartsInTheFolderOrElseAtHome) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        std::optional<QUrl> start;
        QString expected;
    };
    for (const Case& c : {Case{QUrl::fromLocalFile(folder.path()), folder.path()},
                          Case{std::nullopt, QDir::homePath()}}) {
        QPointer<QFileDialog> dialog = open(folderRequest(c.start));
        ASSERT_TRUE(dialog);
        // Compares canonical paths, since the temporary or home folder may be reached through a
        // symbolic link and be spelled differently on each side.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.expected).canonicalPath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "选择项目");
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        dialog->reject();
        // Waits for deletion and not just hiding, so that the next round's lookup can't find this
        // dialog.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    }
}

TEST_F(ChatOpenPanelTest, AnswersOnceWithTheChoiceOrEmptyWhenCancelled) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QPointer<QFileDialog> dialog = open(folderRequest(std::nullopt));
    ASSERT_TRUE(dialog);
    // Shows the parent folder first, so that the wanted folder is an entry that can be selected in
    // it.
    dialog->setDirectory(QFileInfo(folder.path()).dir());
    dialog->selectFile(folder.path());
    // `accept()` is protected in QFileDialog, so it is invoked by name as a slot.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(choice.calls, 1);
    ASSERT_EQ(choice.urls.size(), 1);
    EXPECT_EQ(QDir(choice.urls.first().toLocalFile()).canonicalPath(),
              QDir(folder.path()).canonicalPath());

    // Starts the count again, so the single call expected below belongs to the cancel alone.
    choice = {};
    dialog = open(folderRequest(std::nullopt));
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(choice.calls, 1);
    EXPECT_TRUE(choice.urls.isEmpty());
}

// A folder holding a sub-folder and a file, as the panels' cases need them.
struct Tree {
    Tree() {
        QDir(dir.path()).mkdir(QStringLiteral("资料"));
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        file.open(QIODevice::WriteOnly);
    }
    QString folder() const { return dir.filePath(QStringLiteral("资料")); }
    QString file() const { return dir.filePath(QStringLiteral("a.txt")); }
    // Removes the folder from disk when the Tree goes out of scope, so a Tree has to live as long
    // as the dialog that browses it.
    QTemporaryDir dir;
};

// The dialog's list of entries once it shows `path`, and where that entry is drawn.
QPoint entryPoint(QFileDialog* dialog, const QString& path) {
    // A missing list, a model of another kind or an entry that doesn't appear in time all give a
    // null point, which callers can test with `isNull()`.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list)
        return {};
    // The panel may show its files through a proxy of the file model.
    auto* proxy = qobject_cast<QAbstractProxyModel*>(list->model());
    auto* files = qobject_cast<QFileSystemModel*>(proxy ? proxy->sourceModel() : list->model());
    if (!files)
        return {};
    // Looked up afresh on each poll, because QFileSystemModel reads folders in the background and
    // an index taken too early may be invalid or go stale.
    QModelIndex index;
    const bool listed = QTest::qWaitFor(
        [&] {
            index = files->index(path);
            if (proxy)
                index = proxy->mapFromSource(index);
            // A valid index isn't enough: the rectangle stays empty until the view has laid the
            // entry out, and a click needs a real position.
            return index.isValid() && !list->visualRect(index).isEmpty();
        },
        3000);
    if (!listed)
        return {};
    // In the viewport's coordinates, which is why the tests send their clicks to
    // `list->viewport()` and not to the list.
    return list->visualRect(index).center();
}

QAbstractButton* confirmButton(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // `value(0)` gives null for a box without buttons, where indexing would be out of range.
    return box ? box->buttons().value(0) : nullptr;
}

} // namespace

TEST_F(ChatOpenPanelTest, AFolderIsChosenByClickingItAndTheConfirmButton) {
    struct Case {
        const char* name;
        bool files;
        QString confirm;
    };
    // `files` also sets `multiple`, so the cases are a folder-only panel with a single choice and
    // a mixed panel with several.
    for (const Case& c : {Case{"folder panel", false, QStringLiteral("选择项目")},
                          Case{"attachment panel", true, QStringLiteral("引用")}}) {
        Tree tree;
        OpenPanelRequest request;
        request.folders = true;
        request.files = c.files;
        request.multiple = c.files;
        request.start = QUrl::fromLocalFile(tree.dir.path());
        request.confirm = c.confirm;
        choice = {};
        QPointer<QFileDialog> dialog = open(request);
        ASSERT_TRUE(dialog) << c.name;
        // Read it as "if files are allowed, then Qt's own dialog is used"; the folder-only case
        // passes with either kind.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog) || !c.files) << c.name;
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_TRUE(list) << c.name;
        const QPoint at = entryPoint(dialog, tree.folder());
        // A null point would send the click to the viewport's corner instead of the entry, so the
        // test stops here.
        ASSERT_FALSE(at.isNull()) << c.name;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QAbstractButton* confirm = confirmButton(dialog);
        ASSERT_TRUE(confirm) << c.name;
        // Checked before the click, since a disabled button would ignore it and the test would
        // only fail later, waiting for the dialog to close.
        ASSERT_TRUE(confirm->isEnabled()) << c.name;
        EXPECT_EQ(confirm->text(), c.confirm) << c.name << ": the folder is chosen, not opened";
        QTest::mouseClick(confirm, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000)) << c.name;
        EXPECT_EQ(choice.calls, 1) << c.name;
        ASSERT_EQ(choice.urls.size(), 1) << c.name;
        EXPECT_EQ(QDir(choice.urls.first().toLocalFile()).canonicalPath(),
                  QDir(tree.folder()).canonicalPath())
            << c.name;
    }
}

TEST_F(ChatOpenPanelTest,
       TheAttachmentPanelTakesFilesAndFoldersTogetherAndOpensAFolderOnDoubleClick) {
    Tree tree;
    OpenPanelRequest request;
    request.folders = true;
    request.files = true;
    request.multiple = true;
    request.start = QUrl::fromLocalFile(tree.dir.path());
    request.confirm = QStringLiteral("引用");
    QPointer<QFileDialog> dialog = open(request);
    ASSERT_TRUE(dialog);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);

    // A double click goes into the folder and chooses nothing.
    const QPoint folder = entryPoint(dialog, tree.folder());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, folder);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, folder);
    // The folder change may need the event loop, so it is polled for up to two seconds; the
    // dialog's current path is printed if it never happens.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QDir(dialog->directory()).canonicalPath() == QDir(tree.folder()).canonicalPath();
        },
        2000))
        << qPrintable(dialog->directory().path());
    EXPECT_EQ(choice.calls, 0);
    // Goes back up, because the double click left the dialog inside the sub-folder, where neither
    // entry is listed.
    dialog->setDirectory(tree.dir.path());

    // The file and the folder, picked together.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryPoint(dialog, tree.file()));
    // Control adds to the selection; a plain second click would replace the file with the folder.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      entryPoint(dialog, tree.folder()));
    QTest::mouseClick(confirmButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(choice.calls, 1);
    QStringList chosen;
    for (const QUrl& url : std::as_const(choice.urls))
        chosen.append(QFileInfo(url.toLocalFile()).fileName());
    // Sorted so that the order in which the dialog reports the selection doesn't matter; "a.txt"
    // comes before the Chinese name.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("a.txt"), QStringLiteral("资料")}));
}

// Accepting folders must not cost the panel its plain use: one file clicked and confirmed comes
// back as the single URL.
TEST_F(ChatOpenPanelTest, TheAttachmentPanelStillTakesFilesAlone) {
    Tree tree;
    OpenPanelRequest request;
    request.folders = true;
    request.files = true;
    request.multiple = true;
    request.start = QUrl::fromLocalFile(tree.dir.path());
    QPointer<QFileDialog> dialog = open(request);
    ASSERT_TRUE(dialog);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_TRUE(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryPoint(dialog, tree.file()));
    QTest::mouseClick(confirmButton(dialog), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(choice.calls, 1);
    ASSERT_EQ(choice.urls.size(), 1);
    EXPECT_EQ(QFileInfo(choice.urls.first().toLocalFile()).fileName(), "a.txt");
}

TEST_F(ChatOpenPanelTest, ATitleIsShownInsideThePanelAboveTheFolders) {
    // Without a window manager the window title is drawn nowhere; the panel carries it itself.
    OpenPanelRequest request = folderRequest(QUrl::fromLocalFile(QDir::tempPath()));
    // Holds markup characters, so the equal text and the plain-text format together show that they
    // appear literally.
    request.title = QStringLiteral("选择 Codex 的项目文件夹 <b>&</b>");
    QPointer<QFileDialog> dialog = open(request);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QLabel* title = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Hidden labels are skipped, so a title that exists but isn't drawn doesn't count.
        if (label->isVisible() && label->text() == request.title)
            title = label;
    }
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // Above every other part of the panel: its folder list, its buttons, its name field.
    const int titleBottom = title->mapTo(dialog, title->rect().bottomLeft()).y();
    // Each part has its own parent, so positions are mapped to the dialog before their heights are
    // compared.
    for (const QWidget* part :
         {static_cast<QWidget*>(dialog->findChild<QListView*>(QStringLiteral("listView"))),
          static_cast<QWidget*>(dialog->findChild<QDialogButtonBox*>())}) {
        // `findChild` gives null for a part that isn't there; stopping here avoids using it on the
        // next line.
        ASSERT_TRUE(part);
        EXPECT_LT(titleBottom, part->mapTo(dialog, QPoint()).y());
    }
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));

    // A panel without a title has no such line.
    request.title.clear();
    dialog = open(request);
    ASSERT_TRUE(dialog);
    // Unlike the search above, this includes hidden labels and matches only the start of the
    // title, so any remnant of it fails the test.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("选择 Codex")));
    dialog->reject();
}
