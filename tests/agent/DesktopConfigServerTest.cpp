/*
 * Drives DesktopConfigServer against a real child process whose answers are scripted beforehand. A
 * test fills a FakeServerScript, starts the client, whose constructor already performs the
 * handshake, makes a request and compares the outcome with the expected one. The first script
 * entry is therefore spent on the handshake, and the second meets the request under test. What the
 * client sent is read back from the log the server process writes. The script has to be in place
 * before the client is built, and the script object has to outlive the client, because its folder
 * is the server's home.
 */
#include "DesktopCodex.h"
#include "DesktopConfigServer.h"
#include "DesktopFakeServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <optional>

// The configuration server's client against a scripted stand-in server: how lines are framed,
// which answers belong to a request, and how each way a server can misbehave ends.
namespace {

using Failure = DesktopCodex::Failure;
using std::chrono::milliseconds;

const QString initialized = QStringLiteral("initialized");

// The handshake runs inside the constructor, so answers() must have been called on `fake` before
// this, and a handshake that fails throws from here. `limit` is the time limit handed to the
// client; the tests that measure time pass a shorter one than the default 5 seconds.
std::unique_ptr<DesktopConfigServer> start(const FakeServerScript& fake,
                                           milliseconds limit = milliseconds(5000)) {
    return std::make_unique<DesktopConfigServer>(FakeServerScript::program(), fake.home(),
                                                 fake.environment(), limit);
}

// What a request ended with: its result, or the failure's kind (none: a passed-on error) and
// description.
struct Outcome {
    std::optional<QJsonObject> result;
    std::optional<Failure::Kind> kind;
    QString description;
};

// Turns the two ways a request can end into one value, so that tables can compare them. A Failure
// leaves `result` empty and an answer leaves `kind` empty; exceptions of other types pass through
// and fail the test. The parameters are fixed as {"p": 1}, which the handshake test looks for in
// the log.
Outcome requestOutcome(DesktopConfigServer& server, const QString& method = QStringLiteral("m")) {
    try {
        return {server.request(method, {{QStringLiteral("p"), 1}}), std::nullopt, QString()};
    } catch (const Failure& failure) {
        return {std::nullopt, failure.kind(), failure.description()};
    }
}

} // namespace

TEST(DesktopConfigServer, TheHandshakeStartsTheServerInItsHomeWithTheApplicationsEnvironment) {
    FakeServerScript fake;
    // Two entries serve three messages: the `initialized` notification carries no id and gets no
    // answer, so it uses up no entry.
    fake.answers({FakeServerScript::result(), FakeServerScript::result()});
    auto server = start(fake);
    // An empty object is a real result here and differs from an empty optional, which would mean
    // the request had failed.
    EXPECT_EQ(requestOutcome(*server).result, QJsonObject());
    server->close();
    // The log is read after the process has ended, so nothing can still be added to it while its
    // lines are counted.
    ASSERT_TRUE(processEnds(server->pid()));

    const QList<QJsonObject> lines = fake.received();
    // One line the server records about itself at its start, then initialize, initialized and the
    // request.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].value(QStringLiteral("argv")).toArray(),
              QJsonArray({QStringLiteral("app-server"), QStringLiteral("--listen"),
                          QStringLiteral("stdio://")}));
    EXPECT_EQ(lines[0].value(QStringLiteral("cwd")).toString(), fake.home());
    EXPECT_EQ(lines[0].value(QStringLiteral("home")).toString(), fake.home());
    // The marker comes from FakeServerScript::environment(), so finding it in the log shows that
    // the environment given to the client reached the child process.
    EXPECT_EQ(lines[0].value(QStringLiteral("marker")).toString(), QStringLiteral("inherited"));
    EXPECT_EQ(
        lines[1],
        QJsonObject(
            {{QStringLiteral("method"), QStringLiteral("initialize")},
             {QStringLiteral("id"), 1},
             {QStringLiteral("params"),
              QJsonObject{
                  {QStringLiteral("clientInfo"),
                   QJsonObject{{QStringLiteral("name"), QStringLiteral("zorvel_tamsel_manager")},
                               {QStringLiteral("version"), QStringLiteral("1.0.0")}}}}}}));
    // Compared as a whole object: an `id` here would turn the notification into a request. Since
    // it takes no number, the request that follows has id 2.
    EXPECT_EQ(lines[2], QJsonObject({{QStringLiteral("method"), initialized}}));
    EXPECT_EQ(lines[3].value(QStringLiteral("id")), QJsonValue(2));
    EXPECT_EQ(lines[3].value(QStringLiteral("params")), QJsonObject({{QStringLiteral("p"), 1}}));
}

TEST(DesktopConfigServer, AnswersAreFramedByLineAndMatchedByIntegerId) {
    // `script` is the whole script, handshake answer included, because the first case puts both
    // answers into the handshake's entry.
    struct Case {
        const char* name;
        QJsonArray script;
        QJsonObject expected;
    };
    // The request has id 2 in these cases. In the split case three writes join to
    // {"id":2,"result":{"split":1}}, so a client that parsed each read by itself would fail. In
    // the last case the text "2", the id 3, the list [2] and the bare 7 are valid JSON but not the
    // answer, and have to be passed over without ending the request.
    const Case cases[] = {
        {"two lines in one write: the second answer is read before its request is sent",
         {FakeServerScript::answer(
              QStringLiteral("{\"id\":1,\"result\":{}}\n{\"id\":2,\"result\":{\"early\":true}}")),
          FakeServerScript::silent()},
         {{QStringLiteral("early"), true}}},
        {"a line split across writes",
         {FakeServerScript::result(),
          FakeServerScript::chunks({QStringLiteral("{\"id\":{id},\"res"),
                                    QStringLiteral("ult\":{\"split\""), QStringLiteral(":1}}\n")},
                                   60)},
         {{QStringLiteral("split"), 1}}},
        {"a notification first",
         {FakeServerScript::result(),
          FakeServerScript::answer(QStringLiteral(
              "{\"method\":\"configWarning\",\"params\":{}}\n{\"id\":{id},\"result\":{\"after\":"
              "1}}"))},
         {{QStringLiteral("after"), 1}}},
        {"an id in text is someone else's",
         {FakeServerScript::result(),
          FakeServerScript::answer(QStringLiteral("{\"id\":\"2\",\"result\":{\"text\":1}}\n{\"id\":"
                                                  "3,\"result\":{}}\n[2]\n7\n{\"id\":2,\"result\":"
                                                  "{\"integer\":1}}"))},
         {{QStringLiteral("integer"), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServerScript fake;
        fake.answers(c.script);
        auto server = start(fake, milliseconds(3000));
        // Started after the handshake, so the time measured is the request's own.
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = requestOutcome(*server);
        EXPECT_EQ(outcome.result, c.expected) << outcome.description.toStdString();
        // Stays below the 3000 ms limit, so an answer has to be taken when it arrives. In the
        // first case the server stays silent on the request itself: a client that threw away the
        // early answer would wait out the limit.
        EXPECT_LT(timer.elapsed(), 2500);
        server->close();
    }
}

TEST(DesktopConfigServer, EachMisbehaviourEndsTheRequestWithItsFailure) {
    // The number -32600 also stands in the "another error" case below, which ends as
    // configRejected. What tells a conflict apart is the text under data.config_write_error_code,
    // so the client must decide by that and not by the number.
    const QString conflict = QStringLiteral(
        "{\"id\":{id},\"error\":{\"code\":-32600,\"data\":{\"config_write_error_code\":"
        "\"configVersionConflict\"},\"message\":\"modified\"}}");
    struct Case {
        const char* name;
        QJsonObject entry;
        std::optional<Failure::Kind> kind; // none: the JSON reader's own error
    };
    // The entry answers the request, after a handshake that succeeded. An empty text still sends a
    // line feed, so "an empty line" reaches the JSON reader as a line without content. The last
    // case goes one byte past bufferLimit without completing a line, so the client has to give up
    // instead of holding more.
    const Case cases[] = {
        {"a line that is no JSON", FakeServerScript::answer(QStringLiteral("WARN starting up")),
         std::nullopt},
        {"an empty line", FakeServerScript::answer(QString()), std::nullopt},
        {"a version conflict", FakeServerScript::answer(conflict), Failure::configChanged},
        {"another error",
         FakeServerScript::answer(
             QStringLiteral("{\"id\":{id},\"error\":{\"code\":-32600,\"data\":{\"config_write_"
                            "error_code\":\"configValidationError\"}}}")),
         Failure::configRejected},
        {"a result that is no object",
         FakeServerScript::answer(QStringLiteral("{\"id\":{id},\"result\":[1]}")),
         Failure::configRejected},
        {"the server ends", FakeServerScript::exits(), Failure::configRejected},
        {"a line past the limit without a line feed",
         FakeServerScript::flood(DesktopConfigServer::bufferLimit + 1), Failure::configRejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServerScript fake;
        fake.answers({FakeServerScript::result(), c.entry});
        auto server = start(fake);
        const Outcome outcome = requestOutcome(*server);
        // Needed beside the kind: a success also leaves the kind empty, so for the first two cases
        // the missing result is what shows the failure.
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_FALSE(outcome.description.isEmpty());
        // A failure with a kind has that kind's fixed sentence as its description. One that was
        // passed on has its own text, for which being non-empty is all that is asked.
        if (c.kind) {
            EXPECT_EQ(outcome.description, Failure::sentence(*c.kind));
        }
        server->close();
        // Holds for the server that exited by itself as well as for those still running when
        // close() was called; the pid stays readable after closing.
        EXPECT_TRUE(processEnds(server->pid()));
    }
}

TEST(DesktopConfigServer, ALineOfExactlyTheLimitIsStillRead) {
    FakeServerScript fake;
    // The limit counts the bytes held, line feed included.
    const qsizetype padding = DesktopConfigServer::bufferLimit -
                              qsizetype(sizeof("{\"id\":2,\"result\":{\"p\":\"\"}}\n") - 1);
    // {id} becomes the single digit 2, so everything around the padding takes 27 bytes, line feed
    // included: 26 for {"id":2,"result":{"p":""}} and one for the line feed that answer() adds.
    // With bufferLimit - 27 bytes of padding the line is exactly bufferLimit long. The padding is
    // ASCII, so its characters and its bytes are equal in number.
    fake.answers({FakeServerScript::result(),
                  FakeServerScript::answer(QStringLiteral("{\"id\":{id},\"result\":{\"p\":\"") +
                                           QString(padding, u'a') + QStringLiteral("\"}}"))});
    auto server = start(fake);
    const Outcome outcome = requestOutcome(*server);
    ASSERT_TRUE(outcome.result) << outcome.description.toStdString();
    // The full length must come back, which rules out a line that was cut and still parsed.
    EXPECT_EQ(outcome.result->value(QStringLiteral("p")).toString().size(), padding);
}

TEST(DesktopConfigServer, ASilentServerIsTerminatedAtTheTimeLimit) {
    FakeServerScript fake;
    fake.answers({FakeServerScript::result(), FakeServerScript::silent()});
    // Long enough for the handshake to pass, and well below the upper bound checked further down.
    auto server = start(fake, milliseconds(1500));
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = requestOutcome(*server);
    EXPECT_EQ(outcome.kind, Failure::configRejected);
    // The timer started after the handshake, so the limit has to count from the request and not
    // from the construction. The bound lies 50 ms under the 1500 ms limit as a tolerance between
    // the two clocks.
    EXPECT_GE(timer.elapsed(), 1450);
    EXPECT_LT(timer.elapsed(), 4000);
    // Terminated by the time limit, before anyone closed the client.
    EXPECT_TRUE(processEnds(server->pid()));
    // A further request fails too, and writing to the gone server raises no signal.
    EXPECT_FALSE(requestOutcome(*server).result);
    // Closing a client whose server has already gone must be harmless.
    server->close();
}

TEST(DesktopConfigServer, AHandshakeThatFailsLeavesNoServer) {
    FakeServerScript fake;
    // The error has no code and no data. The client must still take it as a refusal, and the
    // exception must leave the constructor, so no object exists on which a test could call
    // close().
    fake.answers({FakeServerScript::answer(QStringLiteral("{\"id\":1,\"error\":{}}"))});
    try {
        DesktopConfigServer server(FakeServerScript::program(), fake.home(), fake.environment(),
                                   milliseconds(5000));
        FAIL() << "the handshake succeeded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::configRejected);
    }
    // The server saw the end of its input: it logged nothing after the request it refused.
    EXPECT_EQ(fake.received().size(), 2);

    // A program that cannot be started fails differently from a server that refuses: there is no
    // kind, just a description passed on.
    try {
        DesktopConfigServer server(fake.root() + QStringLiteral("/missing"), fake.home(),
                                   fake.environment(), milliseconds(5000));
        FAIL() << "a missing program started";
    } catch (const Failure& failure) {
        EXPECT_FALSE(failure.kind());
        EXPECT_FALSE(failure.description().isEmpty());
    }
}

TEST(DesktopConfigServer, TheUserLayerIsTheFirstWhoseFileIsExactlyTheOneAsked) {
    // Four layers, of which the third is wanted. The first has the right file but the type
    // "system". The second names the same file on disk but spells it with "/./", so paths are
    // compared as text and not normalised. The third and fourth both match, and the earlier one
    // wins. Each config names its own layer, so a wrong choice shows in the result.
    const QString layers = QStringLiteral(
        "{\"id\":{id},\"result\":{\"layers\":["
        "{\"name\":{\"type\":\"system\",\"file\":\"{home}/config.toml\"},\"version\":\"s\","
        "\"config\":{\"from\":\"system\"}},"
        "{\"name\":{\"type\":\"user\",\"file\":\"{home}/./config.toml\"},\"version\":\"u0\","
        "\"config\":{\"from\":\"unnormalised\"}},"
        "{\"name\":{\"type\":\"user\",\"file\":\"{home}/config.toml\"},\"version\":\"u1\","
        "\"config\":{\"from\":\"first\"}},"
        "{\"name\":{\"type\":\"user\",\"file\":\"{home}/config.toml\"},\"version\":\"u2\","
        "\"config\":{\"from\":\"second\"}}]}}");
    FakeServerScript fake;
    fake.answers({FakeServerScript::result(), FakeServerScript::answer(layers)});
    auto server = start(fake);
    const DesktopConfigServer::Layer layer =
        server->userLayer(fake.home() + QStringLiteral("/config.toml"));
    EXPECT_EQ(layer.version, QStringLiteral("u1"));
    EXPECT_EQ(layer.config, QJsonObject({{QStringLiteral("from"), QStringLiteral("first")}}));
    // The last line logged is the read itself. Without includeLayers the client would have no list
    // of layers to choose from, and no other parameter may be sent.
    EXPECT_EQ(fake.received().last().value(QStringLiteral("params")),
              QJsonObject({{QStringLiteral("includeLayers"), true}}));
}

TEST(DesktopConfigServer, NoUsableUserLayerIsAnUnknownConfigurationPath) {
    const QString none = QStringLiteral("{\"id\":{id},\"result\":{\"layers\":[]}}");
    const QString noVersion = QStringLiteral(
        "{\"id\":{id},\"result\":{\"layers\":[{\"name\":{\"type\":\"user\",\"file\":\"{home}/"
        "config.toml\"},\"version\":3,\"config\":{}}]}}");
    const QString noConfig = QStringLiteral(
        "{\"id\":{id},\"result\":{\"layers\":[{\"name\":{\"type\":\"user\",\"file\":\"{home}/"
        "config.toml\"},\"version\":\"v\",\"config\":[]}]}}");
    const QString noLayers = QStringLiteral("{\"id\":{id},\"result\":{\"layers\":{}}}");
    // The answers are a list with no layer, a version that is the number 3 instead of text, a
    // config that is a list, and a `layers` that is an object. The second and third name the right
    // type and file, so matching those is not enough for a layer to be usable.
    for (const QString& answer : {none, noVersion, noConfig, noLayers}) {
        SCOPED_TRACE(answer.toStdString());
        FakeServerScript fake;
        fake.answers({FakeServerScript::result(), FakeServerScript::answer(answer)});
        auto server = start(fake);
        try {
            server->userLayer(fake.home() + QStringLiteral("/config.toml"));
            // Records the failure without returning, so the remaining answers are still tried.
            ADD_FAILURE() << "a layer was found";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.kind(), Failure::configPath);
        }
    }
}

TEST(DesktopConfigServer, AWriteMustBeConfirmedForTheFileSent) {
    struct Case {
        const char* name;
        QString answer;
        std::optional<Failure::Kind> kind; // none: written
    };
    // The confirmation needs both parts: the status exactly "ok" and the very path that was sent.
    // A status that merely begins with "ok", such as "okOverridden", is refused, and so is an "ok"
    // that names no file.
    const Case cases[] = {
        {"confirmed",
         QStringLiteral("{\"id\":{id},\"result\":{\"status\":\"ok\",\"filePath\":\"{home}/"
                        "config.toml\",\"version\":\"v2\"}}"),
         std::nullopt},
        {"another file",
         QStringLiteral("{\"id\":{id},\"result\":{\"status\":\"ok\",\"filePath\":\"/elsewhere/"
                        "config.toml\"}}"),
         Failure::configRejected},
        {"not ok",
         QStringLiteral("{\"id\":{id},\"result\":{\"status\":\"okOverridden\",\"filePath\":"
                        "\"{home}/config.toml\"}}"),
         Failure::configRejected},
        {"no file", QStringLiteral("{\"id\":{id},\"result\":{\"status\":\"ok\"}}"),
         Failure::configRejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServerScript fake;
        fake.answers({FakeServerScript::result(), FakeServerScript::answer(c.answer)});
        auto server = start(fake);
        const QString file = fake.home() + QStringLiteral("/config.toml");
        const QJsonArray edits{QJsonObject{{QStringLiteral("keyPath"), QStringLiteral("model")}}};
        // Stays empty when write() returns normally, which is how the table spells a confirmed
        // write.
        std::optional<Failure::Kind> kind;
        try {
            server->write(edits, file, QStringLiteral("sha256:v1"));
        } catch (const Failure& failure) {
            kind = failure.kind();
        }
        EXPECT_EQ(kind, c.kind);
        // Checked for refused writes too, since what is sent does not depend on the answer. The
        // edits must arrive unchanged, and expectedVersion is the caller's text as given, which
        // lets the server notice that the file has changed since it was read.
        EXPECT_EQ(fake.received().last().value(QStringLiteral("params")),
                  QJsonObject({{QStringLiteral("filePath"), file},
                               {QStringLiteral("expectedVersion"), QStringLiteral("sha256:v1")},
                               {QStringLiteral("reloadUserConfig"), false},
                               {QStringLiteral("edits"), edits}}));
    }
}
