/*
 * Opens each kind of dialog over a main window of two sizes and compares the centres of their
 * frames. The cases table puts the differing presenters behind one show function, which returns
 * whatever object has to stay alive meanwhile. shownDialog() then finds the result as a visible
 * direct child of the window, so a further kind of dialog needs only another row in the table.
 */
#include "ActionAlert.h"
#include "ModelConfirmationSheet.h"
#include "ModelFolderPanel.h"
#include "SavePanel.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include <functional>
#include <memory>

// Sheets, panels and alerts sit over the middle of the window they belong to, whatever their
// own size and the window's, with no window manager to place them.
namespace {

struct Shown {
    // A shared_ptr<void> still runs the deleter of the real type, so presenters of unrelated
    // classes fit in one field. It stays empty when nothing has to be kept.
    std::shared_ptr<void> keep; // the object presenting the dialog, alive while it shows
};

struct Case {
    const char* name;
    std::function<Shown(QMainWindow&)> show;
};

const Case cases[] = {
    {"confirmation sheet",
     [](QMainWindow& window) {
         auto sheet = std::make_shared<ModelConfirmationSheet>(&window);
         sheet->present({QStringLiteral("给 Codex 桌面版导入模型？"),
                         QStringLiteral("Codex 桌面版新对话将默认使用 Zorvel Tamsel 和 gpt-6-sol，"
                                        "已打开的对话不受影响。"),
                         QStringLiteral("导入"), QStringLiteral("取消")},
                        [](bool) {});
         return Shown{sheet};
     }},
    {"folder panel",
     [](QMainWindow& window) {
         auto panel = std::make_shared<ModelFolderPanel>(&window);
         panel->present({QStringLiteral("选择 Codex 的项目文件夹"), QStringLiteral("打开项目"),
                         QDir::tempPath()},
                        [](std::optional<QString>) {});
         return Shown{panel};
     }},
    {"save panel",
     [](QMainWindow& window) {
         // The panel is a temporary that ends with this statement, so the dialog has to stay up
         // without it and there is nothing to keep.
         FileDialogSavePanel().choose(&window, QStringLiteral("报告.md"), [](const QString&) {});
         return Shown{};
     }},
    {"message box",
     [](QMainWindow& window) {
         auto alert = std::make_shared<ActionAlert>(&window);
         alert->ask({QStringLiteral("允许 Codex 操作“文本编辑”？"),
                     QStringLiteral("将点按“存储”按钮。"), std::nullopt},
                    [](bool) {});
         return Shown{alert};
     }},
};

QDialog* shownDialog(const QMainWindow& window) {
    for (QDialog* dialog : window.findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

TEST(SheetPlacement, EverySheetIsCentredOnItsWindowAtEitherSize) {
    // Position and size both differ, so a dialog put at one fixed place could not pass for both
    // windows.
    const QRect windows[] = {QRect(40, 30, 720, 520), QRect(120, 60, 1060, 780)};
    for (const Case& shown : cases) {
        for (const QRect& geometry : windows) {
            SCOPED_TRACE(std::string(shown.name) + " over a window of " +
                         std::to_string(geometry.width()) + "x" +
                         std::to_string(geometry.height()));
            QMainWindow window;
            window.setGeometry(geometry);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const Shown keep = shown.show(window);
            QDialog* dialog = shownDialog(window);
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            QTest::qWait(20); // anything the dialog posted while it showed has run
            // The horizontal and vertical offsets are added up: 2 and 2 pixels off passes, 3 and 2
            // does not. A frameless window at 40,30 of 720x520 has its centre at 399,289, since
            // QRect rounds to whole pixels.
            const QPoint expected = window.frameGeometry().center();
            const QPoint actual = dialog->frameGeometry().center();
            EXPECT_LE((actual - expected).manhattanLength(), 4)
                << "dialog at " << actual.x() << "," << actual.y() << " size " << dialog->width()
                << "x" << dialog->height() << ", window centre " << expected.x() << ","
                << expected.y();
            // The dialog goes while its presenter and window still exist. Deleting it takes it out
            // of the window's children, so the window does not delete it again.
            delete dialog;
        }
    }
}
