#include "QtTranslations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>

#include <algorithm>

// A program of its own: the translation stays installed for every test that follows.
TEST(QtTranslations, QtsOwnTextsBecomeChinese) {
    ASSERT_TRUE(QtTranslations::installChinese(*QApplication::instance()));

    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "取消");

    // A network failure the composer's status shows as it stands.
    QNetworkAccessManager network;
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:1/"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::ConnectionRefusedError);
    const QString text = reply->errorString();
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
    })) << text.toStdString();
    delete reply;
}
