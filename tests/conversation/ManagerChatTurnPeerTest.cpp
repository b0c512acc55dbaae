// Turns from send() with the real parts: the pinned Codex CLI on a profile the model prepares,
// the fake gateway for the model list, the agent's requests and quick questions, the session's
// keyring and the process's artifact library. Only the portal's account reads are a fake.

#include "ArtifactLibrary.h"
#include "CodexAgent.h"
#include "CodexTestProfile.h"
#include "GatewayModelList.h"
#include "GatewayPeer.h"
#include "GatewayTrust.h"
#include "HistoryFile.h"
#include "TurnFixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUuid>

namespace {

using Role = ChatEntry::Role;

// Shared by the fake portal, the model and the artifact workspace, which must agree on the account
// for the scan results to be found.
const QString tester = QStringLiteral("tester");

// The session's keyring under a service of this test's own, so tests running side by side never
// share the model's item.
class ServiceKeyring : public Keyring {
public:
    explicit ServiceKeyring(QString service) : m_service(std::move(service)) {}
    // Save, find and remove all pass through mapped(), so an item stored under the test's service
    // is also found and removed there.
    Status save(const KeyringQuery& query, const QString& label,
                const QByteArray& secret) override {
        return m_keyring.save(mapped(query), label, secret);
    }
    Status find(const KeyringQuery& query) override { return m_keyring.find(mapped(query)); }
    Status remove(const KeyringQuery& query) override { return m_keyring.remove(mapped(query)); }

private:
    // Takes the query by value and replaces only the service; the other fields stay as the caller
    // set them.
    KeyringQuery mapped(KeyringQuery query) const {
        query.service = m_service;
        return query;
    }
    QString m_service;
    SecretServiceKeyring m_keyring;
};

// The model as the application furnishes it, but on the test's gateway, keyring service and
// folders, with the portal's reads answered for `tester`.
class PeerModel : public CredentialModel {
public:
    PeerModel(QSettings* defaults, const GatewayPeer& gateway, const CodexAdapter& adapter,
              const QString& service)
        : CredentialModel(defaults, realKeyring | realModelList,
                          new AccountPortal(QUrl(gateway.origin()), {})) {
        // The services, tools and profile are put in place before the account name is set, so
        // whatever that change sets off meets the test's parts.
        credentialServices().keyring = std::make_unique<ServiceKeyring>(service);
        credentialServices().modelList =
            std::make_unique<GatewayModelList>(QUrl(gateway.apiBase() + QStringLiteral("/models")));
        // A bare pointer to the member below, valid only as long as this object lives.
        credentialServices().accounts = &accounts;
        credentialServices().quickKey = nullptr;
        setAgentTools(std::make_unique<CodexAgentTools>(adapter));
        setAgentProfile(std::make_unique<CodexAgentProfile>(adapter));
        accounts.name = tester;
        setAccountName(tester);
        setIsInstalled(true);
    }
    using ManagerModel::setIsInstalled;

    // Public so that SetUp can put the key into the portal's state after the model is built.
    TurnPortal accounts;
};

// Wires one chat to a gateway, keyring service and folders of its own for each test. The chat
// holds references and pointers to the model, scans, answers and panels, so those must outlive it;
// TearDown resets the chat before the model for that reason.
class TurnPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        ASSERT_TRUE(trustCaInQt(gateway.caPath()));
        // Resolves symbolic links in the temporary path, so paths built from it match those
        // reported by code that resolves links itself.
        root = QFileInfo(dir.path()).canonicalFilePath();
        // The random part is 32 hex digits without braces or hyphens, which gives each test its
        // own keyring item.
        service = QStringLiteral("com.zorveltamsel.tests.%1.manager.codex")
                      .arg(QUuid::createUuid().toString(QUuid::Id128));
        key = QStringLiteral("zt-turn-") + QUuid::createUuid().toString(QUuid::Id128);
        // The gateway has to know the key before a turn uses it; the same key goes into the
        // portal's state below.
        gateway.acceptKey(key);

        CodexAdapter::Places places = CodexAdapter::Places::forHome(QDir::homePath(), support());
        // Starts from the usual places but leaves the pinned binary as the only listed CLI, so the
        // result does not depend on what else is installed on the machine.
        places.desktopBundles.clear();
        places.userCLIs = {codexBinary()};
        places.gatewayApiBase = gateway.apiBase();
        // Must be the same service that ServiceKeyring maps to, or the adapter would refer to a
        // different item from the one the model saves.
        places.keyringService = service;
        adapter = CodexAdapter(places);

        model = std::make_unique<PeerModel>(settings.open(), gateway, adapter, service);
        model->accounts.state().key = key;
        library = std::make_unique<ArtifactLibrary>(support());
        scans = std::make_unique<LibraryScans>(*library);
        chat = std::make_unique<ManagerChat>(*model, support(),
                                             TurnServices{scans.get(), &answers, nullptr});
        chat->setPanels(&panels);
        // Model and chat now refer to each other, which TearDown undoes before destroying either.
        model->setChatLifecycle(chat.get());
    }

    void TearDown() override {
        // gtest runs TearDown even when an assertion has ended SetUp early, so the model may not
        // exist yet.
        if (model)
            model->setChatLifecycle(nullptr);
        chat.reset();
        model.reset();
        // Goes to the real keyring directly, because the service name here is already the mapped
        // one. Without this the item would outlast the test.
        SecretServiceKeyring().remove({service, CodexAdapter::keyringAccount});
    }

    QString support() const { return root + QStringLiteral("/Zorvel Tamsel Manager"); }
    QString project() const { return root + QStringLiteral("/project"); }

    // The folder must exist and the panel must have been asked before the answer is given.
    void chooseProject() {
        QDir().mkpath(project());
        chat->chooseFolder();
        panels.answer({QUrl::fromLocalFile(project())});
    }
    // Returns once the turn has ended, or fails after 90 seconds. A failed assertion leaves only
    // this helper, not the calling test, so callers check the chat's status themselves afterwards.
    void send(const QString& text) {
        chat->setDraft(text);
        chat->send();
        ASSERT_TRUE(chat->running());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !chat->running(); }, 90000))
            << "the turn never ended";
    }
    // The history file once the write queued by the turn's ending is on disk.
    std::optional<QList<ChatThread>> saved(const std::function<bool(const ChatThread&)>& ready) {
        // Reads the file again until the first thread satisfies the condition. A file that does
        // not decode or holds no threads counts as not ready, and after 5 seconds the result is
        // empty rather than the last outdated read.
        std::optional<QList<ChatThread>> threads;
        const bool written = QTest::qWaitFor(
            [&] {
                threads = HistoryFile::decode(TurnWorld::read(*chat->historyPath()));
                return threads && !threads->isEmpty() && ready(threads->first());
            },
            5000);
        return written ? threads : std::nullopt;
    }
    QList<Role> roles(const ChatThread& thread) const {
        QList<Role> list;
        for (const ChatEntry& entry : thread.messages)
            list.append(entry.role);
        return list;
    }

    GatewayPeer gateway;
    QTemporaryDir dir;
    QString root;
    QString service;
    QString key;
    // Starts on empty places and is replaced in SetUp before the model is built from it.
    CodexAdapter adapter{CodexAdapter::Places()};
    TempSettings settings;
    FakePanels panels;
    std::unique_ptr<PeerModel> model;
    // The application's artifact library and gateway client, on the test's folders and gateway.
    std::unique_ptr<ArtifactLibrary> library;
    std::unique_ptr<LibraryScans> scans;
    GatewayAnswers answers;
    std::unique_ptr<ManagerChat> chat;
};

// The library is held by reference and must outlive the task, which holds here because the caller
// blocks on it. An exception becomes an empty list, so a failed scan shows up as a missing item in
// the test.
QCoro::Task<QList<ArtifactLibrary::Item>> artifacts(ArtifactLibrary& library,
                                                    ArtifactWorkspace workspace) {
    try {
        const std::optional<QString> listOnly;
        // A default-constructed token has no stop source, so no stop can be requested through it.
        const std::stop_token unstoppable;
        ArtifactLibrary::Inventory inventory =
            co_await library.scan(std::move(workspace), listOnly, unstoppable);
        co_return inventory.items;
    } catch (...) {
        co_return QList<ArtifactLibrary::Item>();
    }
}

} // namespace

TEST_F(TurnPeer, AProjectTurnIsSavedWithItsRowsAndSessionAndTheNextOneResumesIt) {
    ASSERT_FALSE(codexBinary().isEmpty())
        << "the pinned Codex CLI is missing: run scripts/install-deps (" ZT_CODEX_BIN ")";
    // The runner hands the CLI no authority of its own: only a root session puts its gateway's
    // authority where a bare environment finds it.
    if (qEnvironmentVariableIsEmpty("ZT_SESSION_PRIVATE_MOUNTS") ||
        gateway.certDir() != qEnvironmentVariable("ZT_GATEWAY_CERT_DIR"))
        GTEST_SKIP() << "only root sessions trust their gateway system-wide";

    chooseProject();
    // One send uses up two responses. The first makes the agent run a command, and the second
    // answers the agent's follow-up request once the command has finished. The file name is
    // relative, so the file lands in the project only if the command runs there.
    gateway.queueResponse(
        {{"function_calls",
          QJsonArray{QJsonObject{{"name", "exec_command"},
                                 {"arguments", R"({"cmd":"printf 做好了 > made.txt"})"},
                                 {"call_id", "call_made"}}}}});
    gateway.queueResponse({{"text", "已创建 made.txt。"}});
    send(QStringLiteral("创建 made.txt"));
    ASSERT_EQ(chat->status(), QString());

    // The model prepared the profile for the account and model on the way.
    EXPECT_EQ(model->importedModel(), sol);
    EXPECT_EQ(model->defaults().value(ManagerModel::configuredCLIAccountKey), tester);
    EXPECT_TRUE(adapter.isProfileCurrent());
    EXPECT_TRUE(QFile::exists(project() + QStringLiteral("/made.txt")));

    // Waits for the session as well, since the checks below dereference it.
    const auto first = saved([](const ChatThread& thread) { return thread.session.has_value(); });
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1);
    const ChatThread thread = first->first();
    EXPECT_EQ(thread.title, QStringLiteral("创建 made.txt"));
    // fromString gives a null id for text that is not a UUID, so this checks the form of the
    // session.
    EXPECT_FALSE(QUuid::fromString(*thread.session).isNull()) << thread.session->toStdString();
    EXPECT_EQ(roles(thread),
              (QList<Role>{Role::user, Role::activity, Role::activity, Role::assistant}));
    EXPECT_EQ(thread.messages.first().text, QStringLiteral("创建 made.txt"));
    EXPECT_EQ(thread.messages.last().text, QStringLiteral("已创建 made.txt。"));

    // The scan after the task recorded what the agent made.
    const QList<ArtifactLibrary::Item> items =
        QCoro::waitFor(artifacts(*library, ArtifactWorkspace::forProject(tester, project())));
    const auto made = std::find_if(items.cbegin(), items.cend(), [](const auto& item) {
        return item.path == QStringLiteral("made.txt");
    });
    ASSERT_NE(made, items.cend());
    ASSERT_FALSE(made->versions.isEmpty());
    EXPECT_EQ(made->versions.first().reason, QStringLiteral("任务后"));

    // Drops the first turn's requests, so the count of one below covers the second turn alone.
    gateway.clearLog();
    gateway.queueResponse({{"text", "第二次回答"}});
    send(QStringLiteral("第二个问题"));
    ASSERT_EQ(chat->status(), QString());
    // The first turn left four rows, and this one adds a question and an answer, which makes six.
    const auto second = saved([](const ChatThread& thread) { return thread.messages.size() == 6; });
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1) << "the follow-up stays in its conversation";
    EXPECT_EQ(second->first().session, thread.session);
    EXPECT_EQ(second->first().messages.last().text, QStringLiteral("第二次回答"));
    const QList<GatewayRequest> turns = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_EQ(turns.size(), 1);
    // The agent resumed its thread: the gateway sees the first turn ahead of the new question.
    EXPECT_TRUE(turns.first().body.contains("创建 made.txt"));
    EXPECT_TRUE(turns.first().body.contains("已创建 made.txt。"));
    EXPECT_TRUE(turns.first().body.contains("第二个问题"));
}

TEST_F(TurnPeer, AQuickQuestionStreamsIntoAnAssistantRow) {
    // Has to be set before sending. No project is chosen, and the test needs neither the CLI nor a
    // root session.
    chat->setQuickMode(true);
    const QString answer = QStringLiteral("你好！这是一段分成好几片送达的回答。");
    gateway.queueResponse({{"text", answer}, {"output", QJsonArray{}}});
    send(QStringLiteral("你好"));
    ASSERT_EQ(chat->status(), QString());

    const QList<ChatEntry> rows = chat->messages();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).role, Role::user);
    EXPECT_EQ(rows.at(1).role, Role::assistant);
    EXPECT_EQ(rows.at(1).text, answer);
    // Both the question and its answer belong to the quick context, in that order.
    EXPECT_EQ(chat->threads().first().quickContext, (QList<QUuid>{rows.at(0).id, rows.at(1).id}));

    const QList<GatewayRequest> asked = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_EQ(asked.size(), 1);
    // The key set in the portal's state must be the one sent to the gateway.
    EXPECT_EQ(asked.first().headers.value(QStringLiteral("authorization")),
              QStringLiteral("Bearer ") + key);
    EXPECT_TRUE(asked.first().body.contains("你好"));
    const auto threads =
        saved([](const ChatThread& thread) { return thread.messages.size() == 2; });
    ASSERT_TRUE(threads);
    EXPECT_EQ(threads->first().messages.last().text, answer);
}
