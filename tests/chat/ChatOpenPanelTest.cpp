#include "ChatOpenPanel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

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

    QFileDialog* open(const OpenPanelRequest& request) {
        panel.open(request, [this](QList<QUrl> urls) {
            ++choice.calls;
            choice.urls = std::move(urls);
        });
        return window.findChild<QFileDialog*>();
    }

    static OpenPanelRequest folderRequest(std::optional<QUrl> start) {
        OpenPanelRequest request;
        request.folders = true;
        request.files = false;
        request.multiple = false;
        request.start = std::move(start);
        request.confirm = QStringLiteral("选择项目");
        return request;
    }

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
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(c.expected).canonicalPath());
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "选择项目");
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        dialog->reject();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    }
}

TEST_F(ChatOpenPanelTest, AnswersOnceWithTheChoiceOrEmptyWhenCancelled) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QPointer<QFileDialog> dialog = open(folderRequest(std::nullopt));
    ASSERT_TRUE(dialog);
    dialog->setDirectory(QFileInfo(folder.path()).dir());
    dialog->selectFile(folder.path());
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(choice.calls, 1);
    ASSERT_EQ(choice.urls.size(), 1);
    EXPECT_EQ(QDir(choice.urls.first().toLocalFile()).canonicalPath(),
              QDir(folder.path()).canonicalPath());

    choice = {};
    dialog = open(folderRequest(std::nullopt));
    ASSERT_TRUE(dialog);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(choice.calls, 1);
    EXPECT_TRUE(choice.urls.isEmpty());
}

} // namespace
