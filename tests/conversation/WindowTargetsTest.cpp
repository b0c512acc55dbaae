#include "Accessibility.h"
#include "DesktopWindowTasks.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowTargets, BrowsersAreTheKnownProgramsAndEveryListIsSortedByName) {
    const QList<DesktopApplication> apps = {
        {11, "firefox-esr", QStringLiteral("Firefox")},
        {12, "gedit", QStringLiteral("文本编辑器")},
        {13, "chromium", QStringLiteral("Chromium")},
        {14, "xterm", std::nullopt},
        {15, "safari", QStringLiteral("Browser")},
        {16, "brave-browser", QStringLiteral("Brave")},
        {17, "vlc", QStringLiteral("Brave")},
    };
    const auto pids = [](const QList<RunningApplication>& list) {
        QList<qint64> found;
        for (const RunningApplication& app : list)
            found.append(app.pid);
        return found;
    };
    // The application's one natural order: no name first, Chinese names ahead of Latin ones;
    // equal names keep the bus's order.
    EXPECT_EQ(pids(DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::computer))),
              (QList<qint64>{14, 12, 16, 17, 15, 13, 11}));
    EXPECT_EQ(pids(DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::browser))),
              (QList<qint64>{16, 13, 11}));
    const RunningApplication first =
        DesktopWindowTasks::targetsAmong(apps, AppTool(AppTool::Kind::browser)).first();
    EXPECT_EQ(first, (RunningApplication{16, "brave-browser", QStringLiteral("Brave")}));
}

TEST(WindowTargets, BusRolesTakeTheToolNamesAndOthersKeepTheirOwn) {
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
