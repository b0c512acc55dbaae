/*
 * Exercises the slash commands from two sides: the static lookups of ComposerCommand, and the
 * suggestion menu built on them. The menu tests give SlashSuggestions a text through setQuery(),
 * send keys through handle(), and read back index() and what the callbacks recorded. The order of
 * the queries matters, since the highlighted row can outlive a query that matches nothing.
 */
#include "ComposerCommand.h"
#include "SlashSuggestions.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

QStringList ids(const QList<ComposerCommand>& commands) {
    QStringList list;
    for (const ComposerCommand& command : commands)
        list.append(command.id);
    return list;
}

} // namespace

TEST(ComposerCommand, TableHasFiftyFourUniqueLowerCaseCommandsInOrderWithDescriptions) {
    const QList<ComposerCommand>& all = ComposerCommand::all();
    ASSERT_EQ(all.size(), 54);
    EXPECT_EQ(all.first().id, "/model");
    EXPECT_EQ(all.first().detail, "选择模型和思考程度");
    EXPECT_EQ(all.at(25).id, "/app");
    EXPECT_EQ(all.at(25).detail, "在 Codex 桌面版中继续");
    EXPECT_EQ(all.last().id, "/subagents");
    // A duplicated id would still satisfy the count of 54, so the set catches it separately. Lower
    // case matters because query() lower-cases what was typed: "/MoDel" is looked up as "/model".
    QSet<QString> seen;
    for (const ComposerCommand& command : all) {
        EXPECT_TRUE(command.id.startsWith(u'/'));
        EXPECT_EQ(command.id, command.id.toLower());
        EXPECT_FALSE(command.detail.isEmpty()) << command.id.toStdString();
        EXPECT_FALSE(seen.contains(command.id)) << command.id.toStdString();
        seen.insert(command.id);
    }
}

TEST(ComposerCommand, QueryAcceptsOnlyASlashFollowedByAsciiLettersDigitsAndHyphens) {
    const struct {
        QString text;
        // No value means the text is not a command being typed. A lone "/" is one, and comes back
        // as it is.
        std::optional<QString> query;
    } cases[] = {
        {"/MoDel", QStringLiteral("/model")},
        {"/a-1", QStringLiteral("/a-1")},
        {"/", QStringLiteral("/")},
        {"/model ", std::nullopt},
        {"/ ", std::nullopt},
        {"/_", std::nullopt},
        {"/a.b", std::nullopt},
        {"//", std::nullopt},
        {"/模", std::nullopt},
        {"/é", std::nullopt},
        {"/a\n", std::nullopt},
        {"model", std::nullopt},
        {"", std::nullopt},
        {" /model", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposerCommand::query(c.text), c.query) << c.text.toStdString();
}

TEST(ComposerCommand, SlashAloneMatchesEveryCommandAndSListsSixInTableOrder) {
    EXPECT_EQ(ComposerCommand::matching("/").size(), 54);
    // The result keeps the table's order, which is not alphabetical: "/status" comes before
    // "/skills" and "/side".
    EXPECT_EQ(ids(ComposerCommand::matching("/s")),
              QStringList({"/status", "/skills", "/side", "/statusline", "/stop", "/subagents"}));
    EXPECT_TRUE(ComposerCommand::matching("/x").isEmpty());
}

namespace {

// Records what the menu reports. The callbacks capture `this`, so a Menu must stay where it was
// built, and the records are declared before `menu` so that they exist before it does.
struct Menu {
    Menu() : menu([this](const QString& id) { chosen.append(id); }, [this] { ++dismissed; }) {}
    QStringList chosen;
    int dismissed = 0;
    SlashSuggestions menu;
};

} // namespace

TEST(SlashSuggestions, ArrowsWrapAroundAndReturnTabAndKeypadEnterChooseTheRow) {
    Menu m;
    m.menu.setQuery("/st"); // /status, /statusline, /stop
    ASSERT_EQ(m.menu.matches().size(), 3);
    // The highlight starts at row 0, so Up wraps to 2, Down wraps back to 0, and the next Down
    // reaches 1, "/statusline". Choosing moves nothing, so all three keys report that row.
    EXPECT_TRUE(m.menu.handle(Qt::Key_Up));
    EXPECT_EQ(m.menu.index(), 2);
    EXPECT_TRUE(m.menu.handle(Qt::Key_Down));
    EXPECT_EQ(m.menu.index(), 0);
    EXPECT_TRUE(m.menu.handle(Qt::Key_Down));
    EXPECT_TRUE(m.menu.handle(Qt::Key_Return));
    EXPECT_TRUE(m.menu.handle(Qt::Key_Tab));
    EXPECT_TRUE(m.menu.handle(Qt::Key_Enter));
    EXPECT_EQ(m.chosen, QStringList({"/statusline", "/statusline", "/statusline"}));
    EXPECT_FALSE(m.menu.handle(Qt::Key_A));
    EXPECT_FALSE(m.menu.handle(Qt::Key_Left));
    EXPECT_EQ(m.dismissed, 0);
}

TEST(SlashSuggestions, WithoutMatchesOnlyEscapeIsTaken) {
    Menu m;
    m.menu.setQuery("/x");
    for (int key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Enter, Qt::Key_Up, Qt::Key_Down})
        EXPECT_FALSE(m.menu.handle(key)) << key;
    EXPECT_TRUE(m.chosen.isEmpty());
    EXPECT_TRUE(m.menu.handle(Qt::Key_Escape));
    EXPECT_EQ(m.dismissed, 1);
}

TEST(SlashSuggestions, ANewQueryWhileRowsShowHighlightsTheFirstRow) {
    Menu m;
    m.menu.setQuery("/s");
    m.menu.handle(Qt::Key_Down);
    m.menu.handle(Qt::Key_Down);
    ASSERT_EQ(m.menu.index(), 2);
    // Row 2 exists under "/st" too, so only a reset to the first row, not a range check, can give
    // 0 here.
    m.menu.setQuery("/st");
    EXPECT_EQ(m.menu.index(), 0);
}

TEST(SlashSuggestions, AStaleIndexAfterTheNoMatchTextIsClampedByTheKeys) {
    Menu m;
    m.menu.setQuery("/s");
    for (int i = 0; i < 5; ++i)
        m.menu.handle(Qt::Key_Down);
    ASSERT_EQ(m.menu.index(), 5); // /subagents
    m.menu.setQuery("/sx");       // no match: the index stays
    EXPECT_EQ(m.menu.index(), 5);
    m.menu.setQuery("/st"); // three rows again, none highlighted
    EXPECT_EQ(m.menu.index(), 5);
    // Index 5 lies beyond rows 0 to 2. Return takes it as 2, and Down then moves on from 2, which
    // wraps to 0.
    EXPECT_TRUE(m.menu.handle(Qt::Key_Return));
    EXPECT_EQ(m.chosen, QStringList({"/stop"})); // the last row
    EXPECT_TRUE(m.menu.handle(Qt::Key_Down));
    EXPECT_EQ(m.menu.index(), 0);
    m.menu.setQuery("/sx");
    m.menu.setQuery("/st");
    m.menu.handle(Qt::Key_Down);
    m.menu.handle(Qt::Key_Down);
    m.menu.handle(Qt::Key_Down);
    EXPECT_EQ(m.menu.index(), 0); // wrapped from the last row
}
