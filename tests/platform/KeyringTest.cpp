/*
 * Checks SecretServiceKeyring against a second client of the same keyring: what save stores is
 * read back through secret-tool, and an item stored by secret-tool must be found and updated by
 * save. Tests share no items, since the fixture draws a random service name for each and TearDown
 * removes what is left under it. The last test alters the bus address and therefore does its work
 * in a child process.
 */
#include "Keyring.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

#include <cstdlib>

// Against the session's real keyring (the test session's unlocked gnome-keyring), checked with
// `secret-tool`, the same reader the agent uses.
namespace {

// When secret-tool cannot be started, exitCode stays -1 and out stays empty, which lookup() shows
// as "<missing>" and items() as an empty list.
struct SecretTool {
    int exitCode = -1;
    QByteArray out;
};

SecretTool secretTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // The store command reads the secret up to the end of its input; left open, it would wait
    // until the 30 second limit.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.exitCode(), process.readAllStandardOutput()};
}

class KeyringPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ZT_SESSION_DIR"))
            GTEST_SKIP() << "needs the test session's keyring (scripts/test-session)";
    }
    // The status is ignored because a test may have removed its item already, or been skipped
    // before saving one.
    void TearDown() override { keyring.remove(query); }

    // A service of its own per test, so tests running side by side never meet.
    KeyringQuery query{QStringLiteral("com.zorveltamsel.test-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces) +
                           QStringLiteral(".manager.codex"),
                       QStringLiteral("zorvel-cli")};
    SecretServiceKeyring keyring;

    QByteArray lookup() const {
        const SecretTool tool =
            secretTool({"lookup", "service", query.service, "account", query.account});
        // The marker keeps an absent item apart from one whose secret is empty.
        return tool.exitCode == 0 ? tool.out : QByteArray("<missing>");
    }
    // The items that match, as `secret-tool search` lists them (one "[path]" line each).
    QList<QByteArray> items() const {
        const SecretTool tool =
            secretTool({"search", "--all", "service", query.service, "account", query.account});
        QList<QByteArray> found;
        for (const QByteArray& line : tool.out.split('\n')) {
            if (line.startsWith('['))
                found.append(line);
        }
        return found;
    }
    // The whole listing, for checking the label, which lookup() does not return.
    QByteArray searchText() const {
        return secretTool({"search", "--all", "service", query.service, "account", query.account})
            .out;
    }
};

} // namespace

TEST_F(KeyringPeer, SavedKeyIsWhatSecretToolLooksUp) {
    ASSERT_EQ(keyring.save(query, QStringLiteral("Zorvel Tamsel · Codex"), "sk_first-0123456789"),
              Keyring::Status::ok);
    EXPECT_EQ(lookup(), "sk_first-0123456789") << "no newline, nothing else";
    EXPECT_TRUE(searchText().contains("label = Zorvel Tamsel · Codex"));
}

TEST_F(KeyringPeer, SavingTwiceLeavesOneItemWithTheNewKey) {
    ASSERT_EQ(keyring.save(query, QStringLiteral("Zorvel Tamsel · Codex"), "sk_first-0123456789"),
              Keyring::Status::ok);
    // Each entry holds the item's path, so comparing the lists also catches a delete followed by a
    // new item, which a count of 1 would miss.
    const QList<QByteArray> before = items();
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(keyring.save(query, QStringLiteral("Zorvel Tamsel · Codex"), "sk_second-987654321"),
              Keyring::Status::ok);
    EXPECT_EQ(items(), before) << "the same item, updated in place";
    EXPECT_EQ(lookup(), "sk_second-987654321");
}

// If save did not match the foreign item by service and account, it would add its own and items()
// would count 2.
TEST_F(KeyringPeer, AnItemStoredBySecretToolIsUpdatedNotDuplicated) {
    const SecretTool stored =
        secretTool({"store", "--label=by hand", "service", query.service, "account", query.account},
                   "sk_by-hand-0123456789");
    ASSERT_EQ(stored.exitCode, 0);
    EXPECT_EQ(keyring.find(query), Keyring::Status::ok);
    ASSERT_EQ(keyring.save(query, QStringLiteral("Zorvel Tamsel · Codex"), "sk_ours-0123456789"),
              Keyring::Status::ok);
    EXPECT_EQ(items().size(), 1);
    EXPECT_EQ(lookup(), "sk_ours-0123456789");
}

TEST_F(KeyringPeer, FindAndRemoveTellMissingFromPresent) {
    EXPECT_EQ(keyring.find(query), Keyring::Status::notFound);
    EXPECT_EQ(keyring.remove(query), Keyring::Status::notFound);
    ASSERT_EQ(keyring.save(query, QStringLiteral("Zorvel Tamsel · Codex"), "sk_key-0123456789"),
              Keyring::Status::ok);
    EXPECT_EQ(keyring.find(query), Keyring::Status::ok);
    // This query and the next each get one attribute right and the other wrong, so matching on a
    // single attribute would show up as ok.
    EXPECT_EQ(keyring.find({query.service, QStringLiteral("someone-else")}),
              Keyring::Status::notFound);
    EXPECT_EQ(keyring.find({query.service + QStringLiteral(".other"), query.account}),
              Keyring::Status::notFound);
    EXPECT_EQ(keyring.remove(query), Keyring::Status::ok);
    EXPECT_EQ(keyring.find(query), Keyring::Status::notFound);
    EXPECT_EQ(lookup(), "<missing>");
}

// With no session bus to reach, every call is a failure, never "not found". The check runs in a
// fresh copy of the test program, since libsecret keeps its connection for the process.
TEST_F(KeyringPeer, UnreachableKeyringIsAFailureNotAMissingItem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [this] {
        // Set inside the child, before its first keyring call, so the parent's TearDown still
        // reaches the real keyring.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvel-bus");
        SecretServiceKeyring unreachable;
        const bool failed = unreachable.find(query) == Keyring::Status::failed &&
                            unreachable.remove(query) == Keyring::Status::failed &&
                            unreachable.save(query, QStringLiteral("x"), "sk_key-0123456789") ==
                                Keyring::Status::failed;
        // The exit code carries the result to the parent: 0 when all three calls reported failed,
        // 1 as soon as one did not.
        std::exit(failed ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}
