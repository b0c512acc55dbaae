/*
 * Drives the desktop card by mouse clicks on a view over the real model, with the desktop
 * application either laid out on disk or absent. The lookup, the operations and the confirmation
 * sheet are handed to the model before detection runs, and the view is built on the result. The
 * first test follows a click through to a started process and to an import request that is
 * declined; the second swaps in recorded actions and checks which call the card makes.
 */
#include "ManagerViewFixture.h"

#include "CodexDesktop.h"
#include "DesktopBundle.h"
#include "DesktopBundleFixture.h"

#include <QFile>
#include <QLabel>

// The desktop card against the real model with a desktop application laid out as a test bundle:
// found, it offers opening and importing, and its buttons reach the model's own operations.
namespace {

// The model with its detection opened up.
class DesktopPagesModel : public PagesModel {
public:
    using ManagerModel::detectApps;
    using PagesModel::PagesModel;
};

// The confirmation sheet, answered by the test.
class AskedConfirmation : public ConfirmationSheet {
public:
    bool canPresent() const override { return true; }
    // Answers nothing by itself: the request is recorded and the callback kept, so the test
    // decides when and how the question is answered.
    void present(Request request, std::function<void(bool)> done) override {
        requests.append(request);
        pending = std::move(done);
    }
    QList<Request> requests;
    std::function<void(bool)> pending;
};

// Visibility is judged relative to the root, so a button on a hidden page or in a hidden row is
// passed over even when its text matches. Null means that no such button is on show.
QAbstractButton* shownButton(QWidget* root, const QString& title) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (b->text() == title && b->isVisibleTo(root))
            return b;
    }
    return nullptr;
}

} // namespace

TEST(ManagerDesktopCard, AFoundApplicationIsOpenedAndImportAsksFirst) {
    BundleFixture fixture;
    // The bundle's program writes this file when it runs, so the file's existence proves that a
    // process really started.
    const QString marker = fixture.path(QStringLiteral("opened"));
    const QString bundle =
        fixture.bundle(QStringLiteral("Applications/Codex.app"), QStringLiteral("/bin/true"),
                       "#!/bin/sh\necho opened > '" + marker.toUtf8() + "'\n");

    TempSettings settings;
    DesktopPagesModel model(settings.open());
    model.setDesktopLookup(std::make_unique<BundleDesktopLookup>(QStringList{bundle}));
    model.setDesktopOperations(
        std::make_unique<CodexDesktop>(DesktopCodex(fixture.settings({bundle}))));
    auto sheet = std::make_unique<AskedConfirmation>();
    // The model takes ownership of the sheet below; this plain pointer stays usable only as long
    // as the model keeps it.
    AskedConfirmation* asked = sheet.get();
    model.setConfirmationSheet(std::move(sheet));
    model.signIn(QStringLiteral("alice"));
    // Detection asks the lookup set above, so it has to come after it.
    model.detectApps();
    ASSERT_TRUE(model.desktopAvailable());

    RecordingUrlOpener urls;
    ManagerView view(&model, urls, [] {});
    view.resize(1140, 760);
    view.show();
    QCoreApplication::processEvents();
    QAbstractButton* segment = shownButton(&view, QStringLiteral("Codex 桌面版"));
    ASSERT_TRUE(segment);
    // The card opens on the CLI, so the desktop segment has to be chosen before its buttons exist
    // to be found.
    QTest::mouseClick(segment, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownButton(&view, QStringLiteral("从官网获取")));
    auto* found = view.findChild<QLabel*>(QStringLiteral("installationDescription"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text(), QStringLiteral("已找到本机应用"));

    QAbstractButton* open = shownButton(&view, QStringLiteral("打开桌面版"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    // The program runs as a separate process, so its mark may take a while to appear; waiting
    // stops after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000))
        << "the application's own program did not start";
    EXPECT_TRUE(model.status().isEmpty()) << model.status().toStdString();

    QAbstractButton* import = shownButton(&view, QStringLiteral("一键导入桌面版"));
    ASSERT_TRUE(import);
    ASSERT_TRUE(import->isEnabled());
    QTest::mouseClick(import, Qt::LeftButton);
    // Exactly one question for one click, and it is already there when the click returns.
    ASSERT_EQ(asked->requests.size(), 1);
    EXPECT_EQ(asked->requests[0].message, QStringLiteral("给 Codex 桌面版导入模型？"));
    EXPECT_TRUE(asked->requests[0].informativeText.contains(model.selectedModel()));
    // "取消" imports nothing.
    auto done = std::move(asked->pending);
    // Moved out first, so the test holds the only copy it calls; an empty function here would mean
    // that nothing was asked.
    ASSERT_TRUE(done);
    done(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.status().isEmpty()) << model.status().toStdString();

    // Signed out, the found application offers nothing.
    model.signOut();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shownButton(&view, QStringLiteral("打开桌面版")));
    EXPECT_FALSE(shownButton(&view, QStringLiteral("一键导入桌面版")));
}

TEST(ManagerDesktopCard, WithoutTheApplicationTheCardOffersTheOfficialPage) {
    BundleFixture fixture;
    TempSettings settings;
    DesktopPagesModel model(settings.open());
    // The lookup gets a path at which no bundle was created, so detection runs normally and finds
    // nothing.
    model.setDesktopLookup(std::make_unique<BundleDesktopLookup>(
        QStringList{fixture.path(QStringLiteral("Applications/Codex.app"))}));
    model.signIn(QStringLiteral("alice"));
    model.detectApps();
    ASSERT_FALSE(model.desktopAvailable());

    // Declared before the view, because the recorder owned by the view writes to it through a
    // pointer.
    QStringList calls;
    RecordingUrlOpener urls;
    ManagerView view(&model, urls, [] {});
    view.setActions(std::make_unique<RecordingActions>(&calls));
    view.resize(800, 630);
    view.show();
    QCoreApplication::processEvents();
    QTest::mouseClick(shownButton(&view, QStringLiteral("Codex 桌面版")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("installationDescription"))->text(),
              QStringLiteral("可从 OpenAI 官网获取"));
    EXPECT_FALSE(shownButton(&view, QStringLiteral("打开桌面版")));
    QAbstractButton* page = shownButton(&view, QStringLiteral("从官网获取"));
    ASSERT_TRUE(page);
    QTest::mouseClick(page, Qt::LeftButton);
    // The whole list is compared, so neither a second call nor a different one would pass.
    EXPECT_EQ(calls, QStringList{QStringLiteral("openAgentPage")});
}
