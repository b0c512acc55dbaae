/*
 * Checks the rules behind the management pages as plain functions, with no window and no model
 * object: colours by appearance and contrast, page titles, and what the integration card offers
 * and says. The integration tests begin with one complete set of facts, change the few that matter
 * to a case, and compare the result exactly. Together the cases fix an order of precedence, in
 * which a missing program comes before a missing account, and that before the question of what has
 * been imported.
 */
#include "IntegrationRules.h"
#include "ManagerColors.h"
#include "ManagerPages.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using IntegrationRules::Action;
using IntegrationRules::Button;
using State = ManagerModel::AccountState;

namespace {

// Alpha defaults to 255 and takes part in colour comparison, so every expected value also demands
// an opaque colour.
QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

} // namespace

TEST(ManagerColors, EveryColourInEveryAppearanceAndContrast) {
    struct Row {
        const char* name;
        // A pointer to the getter lets one loop call every colour on four differently built sets.
        QColor (ManagerColors::*colour)() const;
        QColor light, lightHigh, dark, darkHigh;
    };
    // Only "line" and "muted" change with contrast, and they move away from the background: the
    // line goes from 224, 226, 231 down to 144, 149, 160 in light, but from 60, 63, 69 up to 119,
    // 123, 133 in dark.
    const Row rows[] = {
        {"canvas", &ManagerColors::canvas, rgb(246, 247, 249), rgb(246, 247, 249), rgb(23, 25, 30),
         rgb(23, 25, 30)},
        {"accent", &ManagerColors::accent, rgb(53, 75, 150), rgb(53, 75, 150), rgb(182, 197, 255),
         rgb(182, 197, 255)},
        {"ink", &ManagerColors::ink, rgb(25, 27, 31), rgb(25, 27, 31), rgb(241, 242, 244),
         rgb(241, 242, 244)},
        {"line", &ManagerColors::line, rgb(224, 226, 231), rgb(144, 149, 160), rgb(60, 63, 69),
         rgb(119, 123, 133)},
        {"iconTile", &ManagerColors::iconTile, rgb(237, 240, 247), rgb(237, 240, 247),
         rgb(48, 53, 70), rgb(48, 53, 70)},
        {"muted", &ManagerColors::muted, rgb(86, 92, 104), rgb(54, 59, 68), rgb(181, 184, 192),
         rgb(224, 226, 230)},
        {"positive", &ManagerColors::positive, rgb(38, 124, 69), rgb(38, 124, 69),
         rgb(125, 220, 156), rgb(125, 220, 156)},
        {"action", &ManagerColors::action, rgb(52, 70, 139), rgb(52, 70, 139), rgb(73, 90, 170),
         rgb(73, 90, 170)},
        {"selection", &ManagerColors::selection, rgb(228, 231, 237), rgb(228, 231, 237),
         rgb(54, 57, 65), rgb(54, 57, 65)},
        {"cardFill", &ManagerColors::cardFill, rgb(255, 255, 255), rgb(255, 255, 255),
         rgb(32, 35, 42), rgb(32, 35, 42)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first flag is dark and the second is high contrast, so {false, true} has to give the
        // lightHigh column. Swapping them would mix up the two middle columns.
        EXPECT_EQ((ManagerColors{false, false}.*row.colour)(), row.light);
        EXPECT_EQ((ManagerColors{false, true}.*row.colour)(), row.lightHigh);
        EXPECT_EQ((ManagerColors{true, false}.*row.colour)(), row.dark);
        EXPECT_EQ((ManagerColors{true, true}.*row.colour)(), row.darkHigh);
        EXPECT_EQ((ManagerColors{true, true}.*row.colour)().alpha(), 255);
    }
}

TEST(ManagerPages, TitlesSymbolsDigitsAndOnlyTheThreeTitlesNameAPage) {
    const QList<ManagerPage> pages = ManagerPages::all();
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(ManagerPages::title(pages[0]), QStringLiteral("总览"));
    EXPECT_EQ(ManagerPages::title(pages[1]), QStringLiteral("模型接入"));
    EXPECT_EQ(ManagerPages::title(pages[2]), QStringLiteral("账号与余额"));
    EXPECT_EQ(ManagerPages::symbol(pages[0]), QStringLiteral("square.grid.2x2"));
    EXPECT_EQ(ManagerPages::symbol(pages[1]), QStringLiteral("terminal"));
    EXPECT_EQ(ManagerPages::symbol(pages[2]), QStringLiteral("person.crop.circle"));
    EXPECT_EQ(ManagerPages::digit(ManagerPage::overview), u'1');
    EXPECT_EQ(ManagerPages::digit(ManagerPage::account), u'3');
    // Title and page have to convert both ways without loss, so two pages can't share a title.
    for (ManagerPage page : pages)
        EXPECT_EQ(ManagerPages::fromTitle(ManagerPages::title(page)), page);
    // The match is exact: a trailing space, an English name and the first half of a real title are
    // all refused, as is empty text.
    for (const char* other : {"", "总览 ", "Overview", "账号"})
        EXPECT_FALSE(ManagerPages::fromTitle(QString::fromUtf8(other))) << other;
}

namespace {

// The baseline is signed in, installed and found, with the selected model in the list. Busy and
// the imported model are left at their defaults, which the cases below rely on as "not busy" and
// "nothing imported".
IntegrationRules::Facts facts(Destination destination) {
    IntegrationRules::Facts f;
    f.destination = destination;
    f.accountName = QStringLiteral("alice");
    f.accountState = State::signedIn;
    f.models = {QStringLiteral("gpt-6-sol"), QStringLiteral("gpt-6-luna")};
    f.selectedModel = QStringLiteral("gpt-6-sol");
    f.isInstalled = true;
    f.installation = QStringLiteral("官方 Codex CLI 0.175.0");
    f.desktopAvailable = true;
    return f;
}

} // namespace

// For the CLI, not being installed decides first, then being signed out, then whether the import
// matches the selected model. Being busy never changes which buttons appear, only whether they can
// be pressed.
TEST(IntegrationRules, TheActionGroupFollowsTheStateInOrder) {
    struct Case {
        const char* name;
        std::function<void(IntegrationRules::Facts&)> arrange;
        // Each entry pairs an action with whether it is enabled. The lists are compared whole, so
        // order counts, and an empty list means no button at all rather than a disabled one.
        QList<Button> shown;
    };
    const QString sol = QStringLiteral("gpt-6-sol");
    const QString luna = QStringLiteral("gpt-6-luna");
    const Case cli[] = {
        {"not installed", [](auto& f) { f.isInstalled = false; }, {{Action::installCLI, true}}},
        {"not installed, signed out, busy",
         [](auto& f) {
             // All three obstacles at once: installing needs no account, so its button still
             // shows, and busy merely disables it.
             f.isInstalled = false;
             f.accountName.reset();
             f.busy = true;
         },
         {{Action::installCLI, false}}},
        {"imported for the selected model",
         [&](auto& f) { f.importedModel = sol; },
         {{Action::launchCLI, true}}},
        {"imported for the selected model, busy",
         [&](auto& f) {
             f.importedModel = sol;
             f.busy = true;
         },
         {{Action::launchCLI, false}}},
        {"nothing imported", [](auto&) {}, {{Action::importCLI, true}}},
        {"imported for another model",
         [&](auto& f) { f.importedModel = luna; },
         {{Action::importCLI, true}}},
        {"imported model equal to the selected one but missing from the list",
         [&](auto& f) {
             // The import equals the selection, but sol is not in a list holding only luna. The
             // import therefore doesn't count as matching, which brings back the import button,
             // and the same gap in the list disables it.
             f.importedModel = sol;
             f.models = {luna};
         },
         {{Action::importCLI, false}}},
        {"empty model list", [](auto& f) { f.models.clear(); }, {{Action::importCLI, false}}},
        {"signed out",
         [&](auto& f) {
             // The account state stays signedIn here; removing the name alone is enough to take
             // away every action, even with a matching import.
             f.accountName.reset();
             f.importedModel = sol;
         },
         {}},
    };
    for (const Case& c : cli) {
        // Fresh facts for each case, so nothing a case changes leaks into the next.
        IntegrationRules::Facts f = facts(Destination::cli);
        c.arrange(f);
        EXPECT_EQ(IntegrationRules::actions(f), c.shown) << c.name;
    }

    // A missing application offers the official page whether or not anyone is signed in. A found
    // one needs an account for both buttons, and only importing also needs the selected model to
    // be in the list, so opening stays enabled for "gpt-x".
    const Case desktop[] = {
        {"found, signed in",
         [](auto&) {},
         {{Action::openDesktop, true}, {Action::importDesktop, true}}},
        {"found, selected model not in the list",
         [&](auto& f) { f.selectedModel = QStringLiteral("gpt-x"); },
         {{Action::openDesktop, true}, {Action::importDesktop, false}}},
        {"found, busy",
         [](auto& f) { f.busy = true; },
         {{Action::openDesktop, false}, {Action::importDesktop, false}}},
        {"found, signed out", [](auto& f) { f.accountName.reset(); }, {}},
        {"missing", [](auto& f) { f.desktopAvailable = false; }, {{Action::agentPage, true}}},
        {"missing, signed out",
         [](auto& f) {
             // Signed out gives no buttons for a found application, but here the missing
             // application is decided first.
             f.desktopAvailable = false;
             f.accountName.reset();
         },
         {{Action::agentPage, true}}},
        {"missing, busy",
         [](auto& f) {
             f.desktopAvailable = false;
             f.busy = true;
         },
         {{Action::agentPage, false}}},
    };
    for (const Case& c : desktop) {
        IntegrationRules::Facts f = facts(Destination::desktop);
        c.arrange(f);
        EXPECT_EQ(IntegrationRules::actions(f), c.shown) << c.name;
    }
}

TEST(IntegrationRules, ButtonTitlesSymbolsAndLooks) {
    EXPECT_EQ(IntegrationRules::title(Action::installCLI), QStringLiteral("安装官方 CLI"));
    EXPECT_EQ(IntegrationRules::symbol(Action::installCLI), QStringLiteral("arrow.down"));
    EXPECT_EQ(IntegrationRules::title(Action::launchCLI), QStringLiteral("打开 Codex"));
    EXPECT_EQ(IntegrationRules::symbol(Action::launchCLI), QStringLiteral("arrow.up.right"));
    EXPECT_EQ(IntegrationRules::title(Action::importCLI), QStringLiteral("一键导入 Codex"));
    EXPECT_EQ(IntegrationRules::symbol(Action::importCLI), QStringLiteral("arrow.down.to.line"));
    EXPECT_EQ(IntegrationRules::title(Action::openDesktop), QStringLiteral("打开桌面版"));
    // Opening stands beside importing in the group and is not the emphasised one, whereas the
    // official page is the group's only button and is.
    EXPECT_FALSE(IntegrationRules::isPrincipal(Action::openDesktop));
    EXPECT_EQ(IntegrationRules::title(Action::importDesktop), QStringLiteral("一键导入桌面版"));
    EXPECT_EQ(IntegrationRules::title(Action::agentPage), QStringLiteral("从官网获取"));
    EXPECT_EQ(IntegrationRules::symbol(Action::agentPage), QStringLiteral("arrow.up.right"));
    EXPECT_TRUE(IntegrationRules::isPrincipal(Action::agentPage));
}

// Three things have to hold together: something was imported, it equals the selected model, and
// that model is in the current list. The steps add the import first and then spoil only the list.
TEST(IntegrationRules, MatchingImportNeedsTheSelectedModelInTheList) {
    IntegrationRules::Facts f = facts(Destination::cli);
    EXPECT_FALSE(IntegrationRules::matchingImport(f));
    f.importedModel = f.selectedModel;
    EXPECT_TRUE(IntegrationRules::matchingImport(f));
    f.models = {QStringLiteral("gpt-6-luna")};
    EXPECT_FALSE(IntegrationRules::matchingImport(f));
    f.models = {QStringLiteral("GPT-6-SOL")};
    EXPECT_FALSE(IntegrationRules::matchingImport(f)) << "compared exactly";
}

TEST(IntegrationRules, InstallationTexts) {
    IntegrationRules::Facts f = facts(Destination::cli);
    EXPECT_EQ(IntegrationRules::installationDescription(f),
              QStringLiteral("官方 Codex CLI 0.175.0"));
    // With no installation text the CLI counts as still being checked, which is not the same as
    // known to be missing.
    f.installation.clear();
    f.isInstalled = false;
    EXPECT_EQ(IntegrationRules::installationDescription(f), QStringLiteral("正在检查"));
    EXPECT_FALSE(IntegrationRules::destinationInstalled(f));
    // Switching the destination alone turns the answer round: isInstalled is still false, but the
    // desktop looks only at desktopAvailable.
    f.destination = Destination::desktop;
    EXPECT_TRUE(IntegrationRules::destinationInstalled(f));
    EXPECT_EQ(IntegrationRules::installationDescription(f), QStringLiteral("已找到本机应用"));
    f.desktopAvailable = false;
    EXPECT_EQ(IntegrationRules::installationDescription(f), QStringLiteral("可从 OpenAI 官网获取"));
}

// The state picks the text, and the name is used only when signed in. Without a name, signed in
// falls back to a general text instead of an empty line.
TEST(IntegrationRules, AccountStatusByState) {
    const std::optional<QString> none;
    const QString alice = QStringLiteral("alice");
    EXPECT_EQ(IntegrationRules::accountStatus(State::checking, none),
              QStringLiteral("正在确认账号…"));
    EXPECT_EQ(IntegrationRules::accountStatus(State::signedIn, alice), alice);
    EXPECT_EQ(IntegrationRules::accountStatus(State::signedIn, none), QStringLiteral("已登录"));
    EXPECT_EQ(IntegrationRules::accountStatus(State::signedOut, none), QStringLiteral("尚未登录"));
    EXPECT_EQ(IntegrationRules::accountStatus(State::unavailable, none),
              QStringLiteral("暂时无法确认账号，请刷新。"));
    // A name left over from before does not override what the state says.
    EXPECT_EQ(IntegrationRules::accountStatus(State::checking, alice),
              QStringLiteral("正在确认账号…"));
}
