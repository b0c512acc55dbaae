/*
 * Checks the rules behind the chat frame as tables of input and expected output: which title and
 * status text win, how the welcome area adapts to its width, how a revision request joins a draft,
 * and when a palette counts as dark. The functions are called statically with plain values, so no
 * test here builds a window.
 */
#include "Appearance.h"
#include "ChatFrame.h"
#include "ChatViewFixture.h"

#include <gtest/gtest.h>

TEST(ChatFrame, TitleIsTheSelectedConversationsOrNewConversation) {
    ChatThread first = thread(QStringLiteral("整理报表"));
    ChatThread archived = thread(QStringLiteral("<b>旧 & 归档</b>"));
    archived.archivedAt = QDateTime::currentDateTimeUtc();
    const QList<ChatThread> threads = {first, archived};
    struct Case {
        QList<ChatThread> threads;
        std::optional<QUuid> selected;
        QString title;
    };
    // No selection, an id that isn't in the list and an empty list all fall back to the
    // new-conversation title. An archived thread still gives its own, with markup characters
    // unchanged.
    const QList<Case> cases = {
        {threads, std::nullopt, QStringLiteral("新对话")},
        {threads, QUuid::createUuid(), QStringLiteral("新对话")},
        {{}, first.id, QStringLiteral("新对话")},
        {threads, first.id, QStringLiteral("整理报表")},
        {threads, archived.id, QStringLiteral("<b>旧 & 归档</b>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatFrame::title(c.threads, c.selected), c.title) << c.title.toStdString();
}

TEST(ChatFrame, StatusIsTheControllersWheneverItHasAnyCharacter) {
    struct Case {
        QString chat, model, shown;
    };
    // The chat text wins even as a single space; only an empty one lets the model's text through.
    const QList<Case> cases = {
        {"", "", ""},
        {"", "正在刷新…", "正在刷新…"},
        {" ", "正在刷新…", " "},
        {"「a.txt」无法读取", "正在刷新…", "「a.txt」无法读取"},
        {"「a.txt」无法读取", "", "「a.txt」无法读取"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatFrame::status(c.chat, c.model), c.shown) << c.chat.toStdString();
}

TEST(ChatFrame, WelcomeWidthPicksTheBannerAndThePadding) {
    struct Case {
        int width;
        bool compact;
        int padding;
    };
    // Two separate thresholds: compact ends at 620 and the padding grows at 630, so widths 620 to
    // 629 combine the non-compact banner with the narrow padding.
    const QList<Case> cases = {{615, true, 26},  {619, true, 26},  {620, false, 26},
                               {625, false, 26}, {629, false, 26}, {630, false, 40},
                               {640, false, 40}, {1200, false, 40}};
    for (const Case& c : cases) {
        const ChatFrame::WelcomeMetrics m = ChatFrame::welcomeMetrics(c.width);
        EXPECT_EQ(m.compact, c.compact) << c.width;
        EXPECT_EQ(m.horizontalPadding, c.padding) << c.width;
    }
}

TEST(ChatFrame, RevisionRequestFollowsTheDraftAfterTwoLineBreaks) {
    const QString request = QStringLiteral("请修改当前项目中的文件「a.xlsx」。\n加粗表头");
    EXPECT_EQ(ChatFrame::draftWithRevision(QStringLiteral("abc"), request),
              QStringLiteral("abc\n\n") + request);
    // An empty draft adds no leading line breaks.
    EXPECT_EQ(ChatFrame::draftWithRevision(QString(), request), request);
    // Any character counts as a draft, white space too.
    EXPECT_EQ(ChatFrame::draftWithRevision(QStringLiteral(" "), request),
              QStringLiteral(" \n\n") + request);
}

TEST(Appearance, DarkBelowWindowLightness128) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(127, 127, 127));
    EXPECT_TRUE(Appearance::isDark(palette));
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    EXPECT_FALSE(Appearance::isDark(palette));
    // Lightness, not one channel: a saturated blue is dark.
    palette.setColor(QPalette::Window, QColor(0, 0, 200));
    // Lightness is the mean of the largest and smallest channel: (200 + 0) / 2 = 100, below 128.
    EXPECT_TRUE(Appearance::isDark(palette));
}
