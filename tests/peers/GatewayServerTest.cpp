/*
 * Checks the fake gateway as a server: separate instances, shutdown, malformed traffic, chunked
 * bodies and the two forms of its model list. Gateway tests here create their own GatewayPeer and
 * check that it started before using it. Well-formed requests go through get() and request(),
 * while blockingRawTls() sends bytes exactly as written, which is what the malformed and chunked
 * cases need. The last test uses no gateway and checks the network that the test session provides.
 */
#include "GatewayPeer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

TEST(GatewayServer, EachFixtureHasItsOwnPortAndState) {
    GatewayPeer first;
    GatewayPeer second;
    ASSERT_TRUE(first.started()) << first.startError().toStdString();
    ASSERT_TRUE(second.started()) << second.startError().toStdString();
    EXPECT_NE(first.port(), second.port());
    EXPECT_EQ(first.origin(), QStringLiteral("https://localhost:%1").arg(first.port()));

    // The queued script is meant for a model request, so the account call that follows still
    // answers 200.
    first.queueResponse({{"status", 402}});
    const QByteArray cookie = first.newSession(QStringLiteral("alice"));
    EXPECT_EQ(first.get("/portal-api/account", cookie).status, 200);
    EXPECT_EQ(second.get("/portal-api/account", cookie).status, 401);
    // The first gateway also took a queued script and a new session, yet its log holds one entry:
    // control calls are not counted.
    EXPECT_EQ(first.requests().size(), 1);
    EXPECT_EQ(second.requests().size(), 1);
}

TEST(GatewayServer, StopsWithTheFixture) {
    quint16 port = 0;
    {
        // The inner scope destroys the gateway before the connection attempt, so the port has to
        // be copied out first.
        GatewayPeer gateway;
        ASSERT_TRUE(gateway.started());
        port = gateway.port();
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_FALSE(socket.waitForConnected(2000));
}

TEST(GatewayServer, OddRequestsLeaveItServing) {
    GatewayPeer gateway;
    ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
    // The entries break different layers: request line, protocol version, body length, chunk size,
    // JSON syntax, JSON type, percent-encoding and sheer size.
    const QList<QByteArray> odd = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "POST /v1/responses HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
        "POST /v1/responses HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n",
        "POST /v1/responses HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST /_control/responses HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Length: 5\r\n\r\n{{{{{",
        "POST /_control/account HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Length: 2\r\n\r\n[]",
        "POST /portal-api/tokens HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Length: 3\r\n\r\n\xff\xfe\x00",
        "GET /%zz%%/\x01 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        QByteArray(70000, 'A') + "\r\n\r\n",
    };
    for (const QByteArray& raw : odd) {
        const QByteArray answer = blockingRawTls(gateway.port(), gateway.ca(), raw, 3000);
        // Any answer but a 500 will do, even an empty one, so the gateway may simply drop the
        // connection.
        EXPECT_FALSE(answer.startsWith("HTTP/1.1 500")) << raw.left(60).constData();
    }
    // A client that speaks no TLS at all, and one that never finishes its handshake.
    QTcpSocket plain;
    plain.connectToHost(QStringLiteral("127.0.0.1"), gateway.port());
    ASSERT_TRUE(plain.waitForConnected(2000));
    plain.write("GET / HTTP/1.1\r\n\r\n");
    plain.waitForReadyRead(2000);
    // This socket stays open until the test ends, so the requests below also show that a pending
    // handshake does not hold up other clients.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), gateway.port());
    ASSERT_TRUE(silent.waitForConnected(2000));

    const HttpsAnswer health = gateway.get("/_control/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(health.body)["origin"].toString(), gateway.origin());
    HttpsRequest post;
    post.method = "POST";
    post.path = "/v1/responses";
    post.headers = {{"Authorization", "Bearer " + GatewayPeer::testKey().toUtf8()}};
    post.body = "{\"model\":\"m\"}";
    EXPECT_EQ(gateway.request(post).status, 200);
    // The last entry is the one to read, because malformed requests to the same path may have been
    // logged before it.
    EXPECT_EQ(gateway.requests(QStringLiteral("/v1/responses")).last().json["model"].toString(),
              QStringLiteral("m"));
}

TEST(GatewayServer, RequestBodiesMayComeInChunks) {
    GatewayPeer gateway;
    ASSERT_TRUE(gateway.started());
    // The chunks hold 6 and 8 bytes, {"mode and l":"m2"}, and the 0 ends the body. The break falls
    // inside a name, so the JSON parses only after the chunks are joined.
    const QByteArray raw = "POST /v1/responses HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Authorization: Bearer " +
                           GatewayPeer::testKey().toUtf8() +
                           "\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "6\r\n{\"mode\r\n8\r\nl\":\"m2\"}\r\n0\r\n\r\n";
    EXPECT_TRUE(blockingRawTls(gateway.port(), gateway.ca(), raw).startsWith("HTTP/1.1 200"));
    EXPECT_EQ(gateway.requests().last().json["model"].toString(), QStringLiteral("m2"));
}

TEST(GatewayServer, ModelListIsPaddedToTheExactSize) {
    GatewayPeer gateway;
    ASSERT_TRUE(gateway.started());
    // Sizes one byte apart show that the padding is exact, and the drop to 1000 that a new setting
    // replaces the larger one. Parsing the answer shows that the padding leaves the JSON valid.
    for (const int size : {300000, 300001, 1000}) {
        gateway.setModels({QStringLiteral("gpt-6-luna")}, size);
        HttpsRequest request;
        request.path = "/v1/models";
        request.headers = {{"Authorization", "Bearer " + GatewayPeer::testKey().toUtf8()}};
        const HttpsAnswer answer = gateway.request(request);
        EXPECT_EQ(answer.body.size(), size);
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        EXPECT_EQ(document["data"][0]["id"].toString(), QStringLiteral("gpt-6-luna")) << size;
    }
}

TEST(GatewayServer, CatalogRequestsGetTheModelsObject) {
    GatewayPeer gateway;
    ASSERT_TRUE(gateway.started());
    gateway.setCatalog({QJsonObject{{"slug", "gpt-6-sol"}}});
    HttpsRequest request;
    // The client_version query changes the form of the answer: entries come under "models" with a
    // "slug", not under "data" with an "id". The key is still required, as the last check shows.
    request.path = "/v1/models?client_version=0.177.3";
    request.headers = {{"Authorization", "Bearer " + GatewayPeer::testKey().toUtf8()}};
    const HttpsAnswer answer = gateway.request(request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(answer.body)["models"][0]["slug"].toString(),
              QStringLiteral("gpt-6-sol"));
    request.headers.clear();
    EXPECT_EQ(gateway.request(request).status, 401);
}

// Run as root, the test session keeps every test in a network of its own where only loopback
// exists, so no test and no real CLI can reach another machine.
TEST(TestSession, NothingBeyondLoopbackIsReachable) {
    if (geteuid() != 0 || qEnvironmentVariableIsEmpty("ZT_SESSION_DIR"))
        GTEST_SKIP() << "only root sessions get a private network";
    QTcpSocket socket;
    // Started before the attempt, so more than 3000 ms left of 5000 means the failure came within
    // two seconds. A timeout would have used up the whole wait.
    QDeadlineTimer deadline(5000);
    socket.connectToHost(QStringLiteral("192.0.2.1"), 443); // TEST-NET-1
    EXPECT_FALSE(socket.waitForConnected(5000));
    EXPECT_EQ(socket.error(), QAbstractSocket::NetworkError);
    EXPECT_GT(deadline.remainingTime(), 3000) << "refused at once, not timed out";
}

} // namespace
