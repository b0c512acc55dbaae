#include "FileOpener.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QStringList>

// Against the test session's private D-Bus: a file manager that answers ShowItems is registered
// there by the test itself, and the folder that would open otherwise is caught by a URL handler
// instead of starting xdg-open.
namespace {

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId;

public slots:
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown = uris;
        startupId = startup;
        emit called();
    }

signals:
    void called();
};

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) {
        opened << url;
        emit received();
    }

signals:
    void received();
};

const QString service = QStringLiteral("org.freedesktop.FileManager1");

class FileOpenerPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus; run inside scripts/test-session";
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_recorder, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    UrlRecorder m_recorder;
    // A path with a space and a non-ASCII name, which must travel percent-encoded.
    const QUrl m_file = QUrl::fromLocalFile(QStringLiteral("/tmp/项目 一/报告 final.md"));
};

// One test for both, so no other test of this program has the file manager registered while the
// bus is meant to have none.
TEST_F(FileOpenerPeer, RevealSelectsTheFileInTheFileManagerElseOpensItsFolder) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value());
    QSignalSpy opened(&m_recorder, &UrlRecorder::received);
    DesktopFileOpener().reveal(m_file);
    ASSERT_TRUE(opened.wait(5000));
    EXPECT_EQ(m_recorder.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/项目 一"))});
    m_recorder.opened.clear();

    QDBusConnection manager =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    FakeFileManager fake;
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService(service));
    QSignalSpy called(&fake, &FakeFileManager::called);
    DesktopFileOpener().reveal(m_file);
    ASSERT_TRUE(called.wait(5000));
    // The path travels percent-encoded, as a file URI.
    EXPECT_EQ(fake.shown, QStringList{QStringLiteral("file:///tmp/%E9%A1%B9%E7%9B%AE%20%E4%B8%80/"
                                                     "%E6%8A%A5%E5%91%8A%20final.md")});
    EXPECT_TRUE(fake.startupId.isEmpty());
    // The file manager answered, so no folder opens as well.
    EXPECT_FALSE(opened.wait(300));
    EXPECT_TRUE(m_recorder.opened.isEmpty());

    manager.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

TEST_F(FileOpenerPeer, OpenHandsTheFileToTheDesktop) {
    EXPECT_TRUE(DesktopFileOpener().open(m_file));
    EXPECT_EQ(m_recorder.opened, QList<QUrl>{m_file});
}

} // namespace

#include "FileOpenerTest.moc"
