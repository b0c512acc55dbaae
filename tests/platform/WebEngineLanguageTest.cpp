/*
 * Checks which language the web engine shows and asks for while the process locale is C. One test
 * reads the text of the engine's error page, the other inspects the raw request that reaches a
 * small HTTP server in this same process. The file has its own main because the environment and
 * WebEngineStartup::prepare() must come before QApplication.
 */
#include "WebEngineStartup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <QTcpServer>
#include <QTcpSocket>

// The engine's own error page speaks the interface's language even under a C locale, and the
// portal's requests ask for Chinese pages.
TEST(WebEngineLanguage, TheEnginesErrorPageIsChineseUnderACLocale) {
    QWebEngineProfile profile(QStringLiteral("language-test"));
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    // Nothing listens on port 1 of loopback: the load fails at once.
    page.load(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    // Waits for the signal alone; its success flag is not checked, since this load is meant to
    // fail.
    ASSERT_TRUE(loaded.wait(20000));
    QString text;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The text arrives through a callback, so each round asks again and runs the event
            // loop for 100 ms before looking.
            page.toPlainText([&text](const QString& t) { text = t; });
            QTest::qWait(100);
            return text.contains(QStringLiteral("无法访问此网站"));
        },
        15000))
        << text.toStdString();
}

TEST(WebEngineLanguage, PortalRequestsAskForChinese) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray request;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&request, socket] {
            request += socket->readAll();
            // A request may arrive in pieces, so the answer waits for the blank line that ends the
            // headers.
            if (request.contains("\r\n\r\n")) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                              "2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            }
        });
    });
    QWebEngineProfile profile(QStringLiteral("language-test-accept"));
    profile.setHttpAcceptLanguage(WebEngineStartup::acceptLanguage);
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(request.contains("Accept-Language: zh-CN,zh;q=0.9")) << request.data();
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Both are overwritten so that a Chinese session locale cannot make the error page test pass
    // by itself.
    qputenv("LANG", "C");
    qputenv("LC_ALL", "C");
    ::testing::InitGoogleTest(&argc, argv);
    WebEngineStartup::prepare();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
