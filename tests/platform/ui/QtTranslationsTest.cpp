/*
 * Checks that texts Qt itself supplies come out in Chinese: a standard button, a network error and
 * the file dialog's list. Each test installs the translation itself, so neither relies on the
 * other having run. Both the network reply and the folder listing arrive through the event loop,
 * so the tests wait on a condition before reading any text.
 */
#include "FilePanels.h"
#include "QtTranslations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>

// A program of its own: the translation stays installed for every test that follows.
TEST(QtTranslations, QtsOwnTextsBecomeChinese) {
    ASSERT_TRUE(QtTranslations::installChinese(*QApplication::instance()));

    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "取消");

    // A network failure the composer's status shows as it stands.
    QNetworkAccessManager network;
    // Nothing is expected to listen on port 1 of the loopback address, so the refusal comes
    // without leaving the machine.
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:1/"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::ConnectionRefusedError);
    const QString text = reply->errorString();
    // One character in the CJK ideograph block is enough, since a message may also hold a Latin
    // host name; 取, for example, is U+53D6 and falls inside.
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
    })) << text.toStdString();
    delete reply;
}

TEST(QtTranslations, QtsFilePanelNamesTypesAndDatesInChinese) {
    ASSERT_TRUE(QtTranslations::installChinese(*QApplication::instance()));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("资料")));
    QFile text(folder.filePath(QStringLiteral("说明.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("x");
    text.close();

    QFileDialog panel;
    // A native dialog has no Qt widgets inside, and the search for the tree view below would find
    // nothing.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    FilePanels::localise(&panel);
    panel.setDirectory(folder.path());
    panel.show();
    auto* view = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(view);
    QAbstractItemModel* model = view->model();
    // Looks the name up afresh on each call because rows can move while the folder loads; -1 means
    // it is not listed yet.
    const auto rowOf = [&](const QString& name) {
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (model->index(row, 0, root).data().toString() == name)
                return row;
        }
        return -1;
    };
    // The file system model fills in the background, so both entries may be absent just after the
    // panel shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rowOf(QStringLiteral("资料")) >= 0 && rowOf(QStringLiteral("说明.txt")) >= 0;
        },
        5000));
    const auto cell = [&](const QString& name, int column) {
        return model->index(rowOf(name), column, view->rootIndex()).data().toString();
    };
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "类型");
    EXPECT_EQ(cell(QStringLiteral("资料"), 2), "文件夹");
    EXPECT_EQ(cell(QStringLiteral("说明.txt"), 2), "纯文本文档");
    // The date as Chinese writes it, not "17 Dec 2026 18:01:43".
    const QDateTime modified = QFileInfo(folder.filePath(QStringLiteral("资料"))).lastModified();
    // Month, day and hour differ in padding: 09:05 on 1 March 2026 reads "2026/3/1 09:05".
    EXPECT_EQ(cell(QStringLiteral("资料"), 3), modified.toString(QStringLiteral("yyyy/M/d HH:mm")));
}
