#include "CodexTestProfile.h"
#include "GatewayPeer.h"
#include "NativeSession.h"
#include "NativeSessionRules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Rows of the terminal where the CLI shows its input: the prompt mark, then the text.
bool promptHolds(const QStringList& rows, const QString& text) {
    for (const QString& row : rows) {
        const QString trimmed = row.trimmed();
        if (trimmed.startsWith(QStringLiteral("\u203a ")) && trimmed.contains(text))
            return true;
    }
    return false;
}

// Colours of clearly saturated pixels, to tell a coloured interface from a grey one.
int saturatedColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.hsvSaturation() > 80 && colour.value() > 60)
                colours.insert(colour.rgb());
        }
    }
    return int(colours.size());
}

} // namespace

// The real pinned CLI in the sheet, against a fake gateway, in a plain folder: the draft lands in
// the CLI's own input row, and nothing is asked of the model.
TEST(NativeSessionPeer, DraftReachesTheRealCliPromptWithoutARequest) {
    ASSERT_FALSE(codexBinary().isEmpty())
        << "the pinned Codex CLI is missing: run scripts/install-deps (" ZT_CODEX_BIN ")";
    GatewayPeer gateway;
    ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/native-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString codexHome = dir.filePath(QStringLiteral("agent"));
    const QString project = dir.filePath(QStringLiteral("plain project"));
    ASSERT_TRUE(QDir().mkpath(project));
    CodexTestProfile profile;
    profile.baseUrl = gateway.apiBase();
    profile.key = GatewayPeer::testKey();
    QString error;
    ASSERT_TRUE(writeCodexTestProfile(codexHome, profile, &error)) << error.toStdString();

    QWidget window;
    window.resize(1140, 760);
    window.show();
    NativeSessions::Launch launch;
    launch.cli = codexBinary();
    launch.home = codexHome;
    launch.project = QUrl::fromLocalFile(project);
    launch.model = profile.model;
    const QString draft = QStringLiteral("Explain the layout of this project");
    launch.draft = draft;
    int closes = 0;
    QPointer<NativeSession> session = new NativeSession(&window);
    session->present(&window, window.size(), launch, [&] { ++closes; });

    QElapsedTimer clock;
    clock.start();
    const bool inserted = QTest::qWaitFor(
        [&] { return promptHolds(session->terminal()->terminal().snapshot().rows, draft); },
        NativeSessionRules::pollIntervalMs * NativeSessionRules::pollChecks + 500);
    const QImage picture = session->panel()->grab().toImage();
    const QString screens = QStringLiteral(ZT_SCREENS_DIR);
    QDir().mkpath(screens);
    picture.save(screens + QStringLiteral("/native-session.png"));
    ASSERT_TRUE(inserted) << session->terminal()->visibleText().toStdString();
    EXPECT_LT(clock.elapsed(), 9000);
    // Inserted by the session itself, not by hand.
    EXPECT_TRUE(session->insertButton()->isHidden());
    EXPECT_GT(saturatedColours(session->terminal()->grab().toImage()), 0);

    // Give a submitted prompt time to reach the gateway: nothing may.
    QTest::qWait(1500);
    EXPECT_TRUE(gateway.requests(QStringLiteral("/v1/responses")).isEmpty());

    session->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return session.isNull(); }, 5000));
    delete session.data();
}
