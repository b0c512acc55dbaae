/*
 * Feeds hand-made application lists to targetsAmong and compares the process ids that come back,
 * for the computer tool and for the browser tool. The pids helper cuts each result down to its ids
 * in order, so one comparison checks both who is listed and where. A separate table runs
 * accessibility role names through Accessibility::mappedRole.
 */
#include "Accessibility.h"
#include "DesktopWindowTasks.h"

#include <gtest/gtest.h>

namespace {

QList<qint64> pids(const QList<RunningApplication>& list) {
    QList<qint64> found;
    for (const RunningApplication& app : list)
        found.append(app.pid);
    return found;
}

TEST(WindowTargets, BrowsersAreTheKnownProgramsAndEveryListIsSortedByName) {
    // The browser tool goes by the program, not the shown name: 15 is titled "Browser" and 17
    // "Brave", yet both are left out, while 16, 13 and 11 stay. The computer tool keeps all seven,
    // the nameless 14 included.
    const QList<DesktopApplication> apps = {
        {11, "firefox-esr", QStringLiteral("Firefox")},
        {12, "gedit", QStringLiteral("文本编辑器")},
        {13, "chromium", QStringLiteral("Chromium")},
        {14, "xterm", std::nullopt},
        {15, "safari", QStringLiteral("Browser")},
        {16, "brave-browser", QStringLiteral("Brave")},
        {17, "vlc", QStringLiteral("Brave")},
    };
    // No name first; Latin capitals before Chinese; equal names keep the bus's order.
    EXPECT_EQ(pids(DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::computer))),
              (QList<qint64>{14, 16, 17, 15, 13, 11, 12}));
    EXPECT_EQ(pids(DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::browser))),
              (QList<qint64>{16, 13, 11}));
    const RunningApplication first =
        DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::browser)).first();
    EXPECT_EQ(first, (RunningApplication{16, "brave-browser", QStringLiteral("Brave")}));
}

// Plain code-point order, neither a locale's nor the file lists' natural order: each pair is
// given in the wrong order and must come out swapped.
TEST(WindowTargets, NamesSortByCodePoint) {
    // "Tool 10" precedes "Tool 2" because '1' is below '2'. In the last pair U+1D49C is stored as
    // a surrogate pair starting with 0xD835, which is below 0xFF21, so comparing UTF-16 units
    // would give the opposite order.
    const struct {
        const char* why;
        QString second;
        QString first;
    } cases[] = {
        {"case counts: capitals first", QStringLiteral("apple"), QStringLiteral("Zebra")},
        {"digits one by one", QStringLiteral("Tool 2"), QStringLiteral("Tool 10")},
        {"a shorter name first", QStringLiteral("ab"), QStringLiteral("a")},
        {"Latin before Chinese", QStringLiteral("文本"), QStringLiteral("Zed")},
        {"Chinese by code point, not pinyin", QStringLiteral("阿里"), QStringLiteral("终端")},
        {"accented letters after z", QStringLiteral("Élan"), QStringLiteral("zoo")},
        {"code points, not UTF-16 units", QStringLiteral("\U0001D49Cpp"),
         QStringLiteral("\uFF21pp")},
    };
    for (const auto& c : cases) {
        // The name expected first gets pid 2 and goes in second, so a sort that left the input
        // alone would return {1, 2} and fail.
        const QList<DesktopApplication> apps = {{1, "one", c.second}, {2, "two", c.first}};
        EXPECT_EQ(pids(DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::computer))),
                  (QList<qint64>{2, 1}))
            << c.why;
    }
}

TEST(WindowTargets, BusRolesTakeTheToolNamesAndOthersKeepTheirOwn) {
    // The flag decides only between the two "text" rows. A role without a tool name, such as
    // "label", comes back unchanged.
    const QList<std::tuple<QString, bool, QString>> cases = {
        {"push button", false, "AXButton"},
        {"text", false, "AXTextField"},
        {"text", true, "AXTextArea"},
        {"frame", false, "AXWindow"},
        {"window", false, "AXWindow"},
        {"dialog", false, "AXWindow"},
        {"check box", false, "AXCheckBox"},
        {"link", false, "AXLink"},
        {"combo box", false, "AXComboBox"},
        {"label", false, "label"},
        {"toggle button", false, "toggle button"},
    };
    for (const auto& [bus, multiLine, mapped] : cases)
        EXPECT_EQ(Accessibility::mappedRole(bus, multiLine), mapped) << bus.toStdString();
}

} // namespace
