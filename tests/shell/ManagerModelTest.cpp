/*
 * Checks how the model joins two sources: the per-model controls given to it while it runs, and
 * the choices kept in QSettings. A stored choice counts only while the current catalog offers it,
 * so the tests offer entries first and then write or read choices. A restart is imitated by
 * opening the same settings with a second model, which begins with an empty catalog and must be
 * offered its entries again. Choices are kept per model slug, while the selected model is not
 * written when it changes.
 */
#include "LifecycleFakes.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Exposes the catalog setter that the lifecycle uses.
class TestModel : public ManagerModel {
public:
    explicit TestModel(QSettings* defaults) : ManagerModel(modelServices(defaults)) {}
    using ManagerModel::setModelControls;

    // Adds one catalog entry or replaces the one with the same slug, so a test can call it again
    // to change what a model offers.
    void offer(const QString& slug, const QStringList& efforts, qint64 window = 272000) {
        ModelControls controls;
        controls.slug = slug;
        QList<ModelControls::Level> levels;
        for (const QString& effort : efforts)
            levels.append({effort});
        controls.supported_reasoning_levels = levels;
        controls.context_window = window;
        // setModelControls() takes the whole catalog, so the current one is copied and extended.
        // Starting from an empty hash would drop the models offered earlier.
        QHash<QString, ModelControls> all = modelControls();
        all.insert(slug, controls);
        setModelControls(all);
    }
};

} // namespace

TEST(ManagerModel, StartsWithTheBuiltInState) {
    TempSettings settings;
    TestModel model(settings.open());
    EXPECT_EQ(model.models(),
              (QStringList{"gpt-6.2-astra", "gpt-6-astra", "gpt-6.2-sol", "gpt-6.1-sol",
                           "gpt-6-sol", "gpt-5.6-sol", "gpt-6-luna"}));
    // The default selection is the fifth entry of the list, not its first.
    EXPECT_EQ(model.selectedModel(), "gpt-6-sol");
    EXPECT_EQ(model.accountState(), ManagerModel::AccountState::checking);
    EXPECT_FALSE(model.accountName());
    EXPECT_EQ(model.installation(), "未检测到 Codex CLI");
    EXPECT_FALSE(model.isInstalled());
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(model.status().isEmpty());
}

TEST(ManagerModel, QuickEffortNeedsTheCatalog) {
    TempSettings settings;
    {
        TestModel model(settings.open());
        model.offer("gpt-6-sol", {"low", "high"});
        // The effort has to be offered before it is set, because one the catalog does not list is
        // not stored.
        model.setQuickEffort("high");
    }
    TestModel model(settings.open());
    EXPECT_TRUE(model.quickEfforts().isEmpty());
    EXPECT_FALSE(model.quickEffort()) << "no catalog yet, even with an effort stored";
    model.offer("gpt-6-sol", {"low", "high"});
    // The answer is the stored "high" and not the default "low", which shows that it came from the
    // settings.
    EXPECT_EQ(model.quickEffort(), "high");
}

TEST(ManagerModel, QuickEffortDefaultsToLowAndHonoursAnEmptyChoice) {
    TempSettings settings;
    TestModel model(settings.open());
    model.offer("gpt-6-sol", {"low", "high"});
    EXPECT_EQ(model.quickEffort(), "low");
    // An empty string is a choice of its own, meaning no effort. It is kept apart from having
    // nothing stored, which would give "low" again.
    model.setQuickEffort("");
    EXPECT_FALSE(model.quickEffort());
    model.setQuickEffort("high");
    EXPECT_EQ(model.quickEffort(), "high");

    // The "high" stored above belongs to gpt-6-sol and does not carry over. The default is "low"
    // or nothing, so the single "medium" is not picked in its place.
    model.offer("gpt-6-luna", {"medium"});
    model.setSelectedModel("gpt-6-luna");
    EXPECT_FALSE(model.quickEffort()) << "no low offered, nothing stored";
}

TEST(ManagerModel, QuickEffortTheCatalogDoesNotOfferIsNotStored) {
    TempSettings settings;
    TestModel model(settings.open());
    model.offer("gpt-6-sol", {"low"});
    model.setQuickEffort("ultra");
    // The value is turned away when it is set, not just hidden when read: the key is still absent,
    // so the default "low" applies.
    EXPECT_FALSE(model.defaults().contains(ManagerModel::quickPreferencesKey));
    EXPECT_EQ(model.quickEffort(), "low");
}

TEST(ManagerModel, StoredQuickEffortNoLongerOfferedGivesNone) {
    TempSettings settings;
    {
        TestModel model(settings.open());
        model.offer("gpt-6-sol", {"low", "xhigh"});
        model.setQuickEffort("xhigh");
    }
    TestModel model(settings.open());
    model.offer("gpt-6-sol", {"low", "high"});
    // "low" is on offer, yet it does not step in. The default is for models with nothing stored,
    // and here "xhigh" is stored but no longer listed.
    EXPECT_FALSE(model.quickEffort());
}

TEST(ManagerModel, ProjectOptionsAreKeptPerModelAndSurviveARestart) {
    TempSettings settings;
    {
        TestModel model(settings.open());
        model.offer("gpt-6-sol", {"low", "high"}, 272000);
        model.offer("gpt-6-luna", {"medium"}, 128000);
        // The two options are checked separately. With a limit of 272000 the window 500000 is not
        // on offer and is dropped, while "high" is kept.
        model.setProjectOptions({QStringLiteral("high"), 500000});
        EXPECT_EQ(model.projectOptions(), (ProjectOptions{QStringLiteral("high"), std::nullopt}));
        model.setSelectedModel("gpt-6-luna");
        EXPECT_EQ(model.projectOptions(), ProjectOptions{});
        model.setProjectOptions({QStringLiteral("medium"), 64000});
    }
    TestModel model(settings.open());
    EXPECT_EQ(model.projectOptions(), ProjectOptions{}) << "validated against an empty catalog";
    model.offer("gpt-6-sol", {"low", "high"}, 272000);
    model.offer("gpt-6-luna", {"medium"}, 128000);
    // The first model ended on gpt-6-luna, but the selection was not stored, so this one begins on
    // gpt-6-sol and shows that model's options.
    EXPECT_EQ(model.projectOptions(), (ProjectOptions{QStringLiteral("high"), std::nullopt}));
    model.setSelectedModel("gpt-6-luna");
    EXPECT_EQ(model.projectOptions(), (ProjectOptions{QStringLiteral("medium"), 64000}));
}

// Views showing the effort menus follow the stored choices, whoever changed them.
TEST(ManagerModel, StoredChoicesAnnounceARealChangeOnce) {
    TempSettings settings;
    TestModel model(settings.open());
    model.offer("gpt-6-sol", {"low", "high"}, 272000);
    // The spies are attached after the offer, so anything the catalog change itself announces
    // stays out of the counts.
    QSignalSpy quick(&model, &ManagerModel::quickPreferencesChanged);
    QSignalSpy project(&model, &ManagerModel::projectPreferencesChanged);

    model.setQuickEffort("high");
    model.setQuickEffort("high");
    model.setQuickEffort("ultra"); // not offered: nothing stored
    EXPECT_EQ(quick.count(), 1);
    model.setQuickEffort("");
    // Going from "high" to the empty choice is a real change, so it is announced like any other.
    EXPECT_EQ(quick.count(), 2);

    model.setProjectOptions({QStringLiteral("high"), std::nullopt});
    model.setProjectOptions({QStringLiteral("high"), std::nullopt});
    // Validated to the same stored options: no change.
    model.setProjectOptions({QStringLiteral("high"), 500000});
    EXPECT_EQ(project.count(), 1);
    model.setProjectOptions({QStringLiteral("low"), std::nullopt});
    EXPECT_EQ(project.count(), 2);
    // The two signals are independent: the project changes above left the quick count at 2.
    EXPECT_EQ(quick.count(), 2);
}

TEST(ManagerModel, CorruptPreferencesAreToleratedAndOverwritten) {
    struct Case {
        const char* name;
        QVariant project;
        QVariant quick;
    };
    // Each case damages both settings. "[1,2]" is valid JSON but not an object, and a plain string
    // stands where the quick choices need a map from slug to effort. The last case has a good
    // quick entry for gpt-6-sol beside a list under gpt-6-luna, which must not spoil it.
    const QList<Case> cases = {
        {"not json", QByteArray("{not json"), QVariantMap{{"gpt-6-sol", 5}}},
        {"array", QByteArray("[1,2]"), QString("low")},
        {"bad options", QByteArray(R"({"gpt-6-sol":{"effort":7}})"),
         QVariantMap{{"gpt-6-sol", "low"}, {"gpt-6-luna", QVariantList{}}}},
    };
    for (const Case& c : cases) {
        // Settings are made anew for each case, so good values written by one case cannot hide the
        // damage in the next.
        TempSettings settings;
        {
            // Writes past the model, which would refuse such values. The block closes these
            // settings before the model opens them.
            std::unique_ptr<QSettings> raw(settings.open());
            raw->setValue(ManagerModel::projectPreferencesKey, c.project);
            raw->setValue(ManagerModel::quickPreferencesKey, c.quick);
        }
        TestModel model(settings.open());
        model.offer("gpt-6-sol", {"low", "high"});
        EXPECT_EQ(model.projectOptions(), ProjectOptions{}) << c.name;
        EXPECT_EQ(model.quickEffort(), "low") << c.name;
        model.setProjectOptions({QStringLiteral("high"), std::nullopt});
        model.setQuickEffort("high");

        // The first model is still alive here, so its writes have to be visible to a second reader
        // without waiting for its destructor.
        TestModel reread(settings.open());
        reread.offer("gpt-6-sol", {"low", "high"});
        EXPECT_EQ(reread.projectOptions(), (ProjectOptions{QStringLiteral("high"), std::nullopt}))
            << c.name;
        EXPECT_EQ(reread.quickEffort(), "high") << c.name;
    }
}

TEST(ManagerModel, SelectingAModelPersistsNothingAndStartRestoresOnlyBuiltInSlugs) {
    TempSettings settings;
    {
        TestModel model(settings.open());
        QSignalSpy changed(&model, &ManagerModel::selectedModelChanged);
        model.setSelectedModel("gpt-6-luna");
        EXPECT_EQ(changed.count(), 1);
        // The change is announced but not written: setSelectedModel() leaves the key absent.
        EXPECT_FALSE(model.defaults().contains(ManagerModel::selectedModelKey));
    }
    struct Case {
        const char* stored;
        const char* expected;
    };
    // The first slug is in the built-in list and is restored. The second is not, so the selection
    // stays at the default gpt-6-sol.
    for (const Case c : {Case{"gpt-6.2-astra", "gpt-6.2-astra"}, Case{"gpt-4-old", "gpt-6-sol"}}) {
        std::unique_ptr<QSettings> raw(settings.open());
        raw->setValue(ManagerModel::selectedModelKey, QString::fromUtf8(c.stored));
        raw.reset();
        // Fakes for the keyring and the portal's reads, which the start sets going.
        LifecycleModel model(settings.open());
        model.start(nullptr);
        EXPECT_EQ(model.selectedModel(), QString::fromUtf8(c.expected));
    }
}
