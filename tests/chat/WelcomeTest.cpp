/*
 * Checks the welcome page: its banner texts and layout, its suggestion cards, and the ribbon drawn
 * when there is no picture. The tests change the chat's mode, folder or running state, or the
 * view's width, call settle(), and read the result from the widgets. In the other direction, a
 * click on a card must replace the draft, which then appears in the focused editor without being
 * sent. The helpers reach through the view, so show() comes first.
 */
#include "ChatComposer.h"
#include "ChatIntroduction.h"
#include "ChatScreenState.h"
#include "ChatSuggestions.h"
#include "ChatViewFixture.h"
#include "TaskEditor.h"
#include "WelcomePage.h"
#include "ZorvelRibbon.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

class WelcomeTest : public ChatViewFixture {
public:
    ChatIntroduction& banner() { return *view->welcomePage()->banner(); }
    ChatSuggestions& starters() { return *view->findChild<ChatSuggestions*>(); }

    // Chooses `folder` the way opening one of its conversations does, then starts afresh.
    void chooseFolder(const QString& folder) {
        // Selecting a thread makes its project folder the current one, and newChat() then leaves
        // that thread while the folder stays chosen.
        ChatThread project = thread(QStringLiteral("旧"));
        project.project = QUrl::fromLocalFile(folder);
        ManagerChatProbe::setThreads(chat, {project});
        chat.select(project.id);
        chat.newChat();
        settle();
    }

    QStringList cardTexts() {
        QStringList texts;
        // Gives one string per card, such as 梳理项目|查看结构与入口; labels with no text are left out so
        // that they add no stray separator.
        for (QAbstractButton* card : starters().cards()) {
            QStringList labels;
            for (QLabel* label : card->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    labels.append(label->text());
            texts.append(labels.join(u'|'));
        }
        return texts;
    }
};

} // namespace

TEST_F(WelcomeTest, TextsFollowTheModeAndTheFolder) {
    show();
    EXPECT_EQ(banner().title(), "开始新任务");
    EXPECT_EQ(banner().subtitle(), "选择项目，写下今天要完成的事。");
    EXPECT_EQ(cardTexts(), (QStringList{"梳理项目|查看结构与入口", "审阅改动|定位风险与遗漏",
                                        "整理文档|提取摘要与待办"}));

    chooseFolder(QStringLiteral("/tmp/季度报表"));
    EXPECT_EQ(banner().subtitle(), "当前项目 · 季度报表");
    EXPECT_EQ(banner().subtitleLines(), QStringList{"当前项目 · 季度报表"});

    chat.setQuickMode(true);
    settle();
    EXPECT_EQ(banner().title(), "直接问模型");
    EXPECT_EQ(banner().subtitle(), "用当前模型处理文字、翻译或日常问题。");
    EXPECT_EQ(banner().accessibleName(), "直接问模型");
    EXPECT_EQ(cardTexts(), (QStringList{"润色文字|改进表达与语气", "翻译文本|中英互译",
                                        "提炼重点|提取摘要与待办"}));

    chat.setQuickMode(false);
    settle();
    EXPECT_EQ(banner().title(), "开始新任务");
    EXPECT_EQ(banner().subtitle(), "当前项目 · 季度报表") << "the folder stays chosen";
}

TEST_F(WelcomeTest, CardReplacesTheDraftAndFocusesTheEditor) {
    struct Case {
        bool quick;
        int card;
        QString draft;
    };
    const Case cases[] = {
        {false, 0, QStringLiteral("梳理这个项目的目录结构和主要入口。")},
        {false, 2, QStringLiteral("阅读项目中的文档，提取工作摘要和待办事项。")},
        {true, 1, QStringLiteral("请将以下内容翻译成英文：\n")},
    };
    show();
    for (const Case& c : cases) {
        // The cards differ by mode, so the mode has to be set before an index is looked up.
        chat.setQuickMode(c.quick);
        chat.setDraft(QStringLiteral("已有的文字"));
        view->state().setEditing(false);
        // Moves the focus away from the editor first; otherwise the editor could still hold it
        // from an earlier round and the later checks would prove nothing.
        starters().setFocus();
        settle();
        ASSERT_NE(QApplication::focusWidget(), view->composer()->editor());

        // Beside the text, near the card's trailing edge: the whole card answers.
        QAbstractButton* card = starters().cards().at(c.card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() / 2));
        settle();
        EXPECT_EQ(chat.draft(), c.draft) << c.card;
        EXPECT_TRUE(view->state().editing());
        EXPECT_EQ(QApplication::focusWidget(), view->composer()->editor());
        EXPECT_EQ(view->composer()->editor()->toPlainText(), c.draft);
        EXPECT_FALSE(chat.running()) << "nothing is sent";
    }
}

TEST_F(WelcomeTest, CardsDoNotReactWhileATurnRuns) {
    show();
    chat.setDraft(QStringLiteral("保持"));
    ManagerChatProbe::setRunning(chat, true);
    settle();
    for (QAbstractButton* card : starters().cards()) {
        EXPECT_FALSE(card->isEnabled());
        // A click on a disabled card has to leave the draft as it was; the cards come back once
        // the turn ends.
        QTest::mouseClick(card, Qt::LeftButton);
    }
    EXPECT_EQ(chat.draft(), "保持");
    ManagerChatProbe::setRunning(chat, false);
    settle();
    EXPECT_TRUE(starters().cards().at(0)->isEnabled());
}

TEST_F(WelcomeTest, CompactSizesBelow620) {
    struct Case {
        int width; // of the space below the header
        bool compact;
        int titleSize, maxWidth, leading, bottom, spacing;
    };
    // 615 and 625 lie on either side of the limit of 620, and 926 shows that the regular sizes do
    // not grow with the width.
    const Case cases[] = {
        {615, true, 34, 216, 22, 23, 9},
        {625, false, 43, 318, 32, 31, 11},
        {926, false, 43, 318, 32, 31, 11},
    };
    show();
    for (const Case& c : cases) {
        // The view is 214 wider than the space under test: 615 needs a view 829 wide.
        view->resize(214 + c.width, 760);
        settle();
        ChatIntroduction& b = banner();
        EXPECT_EQ(b.compact(), c.compact) << c.width;
        EXPECT_EQ(b.titleFont().pixelSize(), c.titleSize) << c.width;
        const QRectF title = b.titleRect();
        const QRectF subtitle = b.subtitleRect();
        EXPECT_EQ(title.left(), c.leading) << c.width;
        EXPECT_EQ(subtitle.left(), c.leading) << c.width;
        EXPECT_EQ(title.width(), c.maxWidth) << c.width;
        // The text hangs from the bottom: the subtitle ends `bottom` above the banner's lower
        // edge, and the title ends `spacing` above the subtitle. In the compact case that is 23
        // and 9.
        EXPECT_DOUBLE_EQ(subtitle.bottom(), b.height() - c.bottom) << c.width;
        EXPECT_DOUBLE_EQ(subtitle.top() - title.bottom(), c.spacing) << c.width;
        // Three to one, and the text block inside the banner.
        EXPECT_EQ(b.height(), qRound(b.width() / 3.0)) << c.width;
        EXPECT_GT(title.top(), 0) << c.width;
    }
}

TEST_F(WelcomeTest, LongFolderNameTakesTwoLinesShortenedInTheMiddle) {
    const QString name =
        QStringLiteral("二零二四年第三季度销售成本人员汇总与预算对比分析工作簿源数据"
                       "及各分公司明细表格整理归档项目最终版本");
    show();
    chooseFolder(QStringLiteral("/tmp/") + name);
    const QStringList lines = banner().subtitleLines();
    ASSERT_EQ(lines.size(), 2);
    // Joined first, because the ellipsis may fall in either line.
    const QString shown = lines.join(QString());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("当前项目 · 二零")));
    EXPECT_TRUE(shown.contains(QStringLiteral("…")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("最终版本"))) << "the end survives";
    EXPECT_LT(shown.size(), banner().subtitle().size());
    // Each line fits the text block, and the two lines are well used.
    const QFontMetricsF metrics(ChatIntroduction::subtitleFont());
    // A break can leave a space at a line's end, which takes no part in the fit; half a pixel
    // allows for rounding.
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), banner().titleRect().width() + 0.5);
    EXPECT_GE(metrics.horizontalAdvance(lines.at(0)), banner().titleRect().width() * 0.8);
}

TEST(ChatIntroductionLines, FitLinesBreaksAnywhereAndKeepsWholeCharacters) {
    const QFont font = ChatIntroduction::subtitleFont();
    // A name without spaces still breaks, then loses its middle.
    const QString latin =
        QStringLiteral("当前项目 · ") + QString(120, u'x') + QStringLiteral("END");
    const QStringList lines = ChatIntroduction::fitLines(latin, font, 200, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.join(QString()).endsWith(QStringLiteral("END")));
    // A character outside the basic plane is never cut in half.
    const QString emoji = QString::fromUtf8("当前项目 · ") + QString::fromUtf8("😀").repeated(80);
    // The emoji takes two UTF-16 units, so a break between them would leave a high surrogate at
    // the end of one line or a low one at the start of the next.
    for (const QString& line : ChatIntroduction::fitLines(emoji, font, 120, 2)) {
        ASSERT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.back().isHighSurrogate());
        EXPECT_FALSE(line.front().isLowSurrogate());
    }
    // Short text is left alone.
    EXPECT_EQ(ChatIntroduction::fitLines(QStringLiteral("短"), font, 200, 2), QStringList{"短"});
}

TEST_F(WelcomeTest, WithoutAPictureTheRibbonFillsTheTrailing45Percent) {
    show();
    // The ribbon stands in for a picture, so the checks below hold only without artwork.
    ASSERT_FALSE(ChatView::artwork());
    ChatIntroduction& b = banner();
    ZorvelRibbon* ribbon = b.ribbon();
    ASSERT_TRUE(ribbon);
    EXPECT_TRUE(ribbon->dark()) << "night colours in either appearance";
    EXPECT_EQ(ribbon->height(), b.height());
    EXPECT_NEAR(ribbon->width(), b.width() * 0.45, 1);
    // QRect::right() is left + width - 1, so the banner's last column is its width less one.
    EXPECT_EQ(ribbon->geometry().right(), b.width() - 1);
    // The ribbon is painted there, over the dark base.
    const QImage picture = b.grab().toImage();
    const QPoint centre = ribbon->geometry().center();
    // This base colour is what would show at the ribbon's centre if nothing had been painted over
    // it.
    EXPECT_NE(picture.pixelColor(centre), QColor::fromRgbF(0.052f, 0.065f, 0.095f));
}
