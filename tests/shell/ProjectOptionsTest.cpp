/*
 * Checks the rules between a model's catalog entry and the options a user may choose for it.
 * Efforts and windows on offer are derived from the entry, validation clears each option that is
 * not among them, and the options that are set become command-line overrides. Both JSON decoders
 * ignore unknown keys but reject a known key of the wrong type.
 */
#include "ProjectOptions.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// An absent argument leaves its field unset, like a catalog entry without that key.
ModelControls controls(std::optional<QStringList> efforts, std::optional<qint64> window,
                       std::optional<qint64> maximum) {
    ModelControls result;
    result.slug = QStringLiteral("gpt-6-sol");
    if (efforts) {
        QList<ModelControls::Level> levels;
        for (const QString& effort : *efforts)
            levels.append({effort});
        result.supported_reasoning_levels = levels;
    }
    result.context_window = window;
    result.max_context_window = maximum;
    return result;
}

// Text that does not parse to a JSON object gives an empty object, so a mistyped literal acts like
// {} and raises no error here.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(ModelControls, EffortsKeepCatalogOrderAndDropUnknownNames) {
    EXPECT_EQ(controls(std::nullopt, {}, {}).efforts(), QStringList());
    // Repeated names are kept: the list is filtered, not made unique.
    EXPECT_EQ(controls(QStringList{"low", "high", "low"}, {}, {}).efforts(),
              (QStringList{"low", "high", "low"}));
    // Names are matched by case, so "Medium" is dropped along with the unknown "persistent".
    EXPECT_EQ(controls(QStringList{"persistent", "xhigh", "Medium", "ultra"}, {}, {}).efforts(),
              (QStringList{"xhigh", "ultra"}));
}

TEST(ModelControls, WindowsFollowTheLimit) {
    struct Case {
        std::optional<qint64> window, maximum;
        QList<qint64> expected;
    };
    // The limit is the maximum if there is one, otherwise the window. A limit between two steps
    // closes the list itself: 200000 follows 128000. 16000 lies below the smallest step and stands
    // alone. A limit of zero offers nothing, so a maximum of 0 wins over a window of 128000.
    const QList<Case> cases = {
        {272000, std::nullopt, {32000, 64000, 128000, 272000}},
        {272000, 1000000, {32000, 64000, 128000, 272000, 500000, 1000000}},
        {200000, std::nullopt, {32000, 64000, 128000, 200000}},
        {16000, std::nullopt, {16000}},
        {std::nullopt, std::nullopt, {}},
        {0, std::nullopt, {}},
        {128000, 0, {}},
        {std::nullopt, 64000, {32000, 64000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controls(std::nullopt, c.window, c.maximum).windows(), c.expected)
            << c.window.value_or(-1) << " / " << c.maximum.value_or(-1);
}

TEST(ModelControls, DecodesCatalogEntriesStrictly) {
    const auto full = ModelControls::fromJson(object(
        R"({"slug":"gpt-6-sol","supported_reasoning_levels":[{"effort":"low","description":"x"}],
                  "default_reasoning_level":"medium","context_window":272000,"extra":true})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->slug, "gpt-6-sol");
    EXPECT_EQ(full->efforts(), QStringList{"low"});
    // The default level is taken as written, although "medium" is not among the supported levels
    // of this entry.
    EXPECT_EQ(full->default_reasoning_level, "medium");
    EXPECT_EQ(full->context_window, 272000);
    EXPECT_FALSE(full->max_context_window);

    // A single bad field rejects the whole entry instead of being left out. The slug is required,
    // a window must be a whole JSON number, and the levels must be a list of objects that each
    // have an "effort".
    for (const char* bad : {R"({})", R"({"slug":5})", R"({"slug":"a","context_window":1.5})",
                            R"({"slug":"a","context_window":"272000"})",
                            R"({"slug":"a","supported_reasoning_levels":[{"name":"low"}]})",
                            R"({"slug":"a","supported_reasoning_levels":{"effort":"low"}})"})
        EXPECT_FALSE(ModelControls::fromJson(object(bad))) << bad;
}

TEST(ProjectOptions, ValidationDropsWhatTheModelDoesNotOffer) {
    const ProjectOptions options{QStringLiteral("xhigh"), 500000};
    const ModelControls narrow = controls(QStringList{"low", "high"}, 272000, std::nullopt);
    EXPECT_EQ(options.validated(narrow), ProjectOptions{});
    // Without a catalog entry nothing counts as offered, so both options are cleared.
    EXPECT_EQ(options.validated(std::nullopt), ProjectOptions{});

    const ProjectOptions fits{QStringLiteral("high"), 272000};
    EXPECT_EQ(fits.validated(narrow), fits);
    // 100000 is below the limit of 272000 but is not one of the listed windows, so it is dropped.
    // The effort is judged separately and stays.
    const ProjectOptions half{QStringLiteral("high"), 100000};
    EXPECT_EQ(half.validated(narrow), (ProjectOptions{QStringLiteral("high"), std::nullopt}));
}

TEST(ProjectOptions, ArgumentsAreConfigurationOverrides) {
    EXPECT_EQ(ProjectOptions{}.arguments(), QStringList());
    EXPECT_EQ((ProjectOptions{std::nullopt, 272000}.arguments()),
              (QStringList{"-c", "model_context_window=272000"}));
    // Each option that is set gets its own "-c", the effort first. The effort is quoted inside its
    // argument, while the window is a bare number.
    EXPECT_EQ((ProjectOptions{QStringLiteral("high"), 500000}.arguments()),
              (QStringList{"-c", "model_reasoning_effort=\"high\"", "-c",
                           "model_context_window=500000"}));
}

TEST(ProjectOptions, TamperedEffortNeverReachesTheCommandLine) {
    // The text closes the quoted value and adds a second setting on a new line. It is not a known
    // effort name, so arguments() drops it whole instead of escaping it, even though validated()
    // was not called.
    const ProjectOptions tampered{QStringLiteral("high\"\nsandbox_mode=\"danger-full-access"),
                                  std::nullopt};
    EXPECT_EQ(tampered.arguments(), QStringList());
    // An unknown effort does not hold back the window.
    EXPECT_EQ((ProjectOptions{QStringLiteral("persistent"), 64000}.arguments()),
              (QStringList{"-c", "model_context_window=64000"}));
}

TEST(ProjectOptions, JsonRoundTripLeavesAbsentFieldsOut) {
    EXPECT_EQ(QJsonDocument(ProjectOptions{}.toJson()).toJson(QJsonDocument::Compact), "{}");
    const ProjectOptions options{QStringLiteral("low"), 128000};
    // The text can be compared exactly because QJsonObject keeps its keys sorted, which puts
    // "effort" before "window".
    EXPECT_EQ(QJsonDocument(options.toJson()).toJson(QJsonDocument::Compact),
              R"({"effort":"low","window":128000})");
    EXPECT_EQ(ProjectOptions::fromJson(options.toJson()), options);
    EXPECT_EQ(ProjectOptions::fromJson(object(R"({"window":64000,"colour":"red"})")),
              (ProjectOptions{std::nullopt, 64000}));
    EXPECT_EQ(ProjectOptions::fromJson(object("{}")), ProjectOptions{});
    // A wrong type gives no result at all, which callers can tell apart from the valid but empty
    // options that {} gives.
    EXPECT_FALSE(ProjectOptions::fromJson(object(R"({"effort":3})")));
    EXPECT_FALSE(ProjectOptions::fromJson(object(R"({"window":1.25})")));
    EXPECT_FALSE(ProjectOptions::fromJson(QJsonValue(QStringLiteral("high"))));
}
