/*
 * Tests the chat transcript as a user meets it: rows built near the view, scrolling that follows a
 * growing answer, and drawing that moves what is already on screen. A test fills a conversation,
 * shows it, then scrolls, appends entries or replaces the last text, and checks position, widgets
 * or pixels. Tests that stream an answer mark the chat as running first, since growth without a
 * running turn leaves the view where it is. The drawing tests compare the screen with a fresh
 * rendering or watch paint events through event filters.
 */
#include "TranscriptFixture.h"
#include "TranscriptCode.h"
#include "TranscriptColors.h"
#include "TranscriptMarkdown.h"
#include "TranscriptRows.h"
#include "TranscriptText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QMessageBox>
#include <QPaintEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>
#include <functional>

using ChatTranscriptTest = TranscriptFixture;

namespace {

// The label's text is parsed as HTML, so tags vanish and entities are decoded: "&lt;b&gt;" comes
// back as "<b>", the characters a reader sees.
QString plainOf(const QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

} // namespace

// rowCount() counts entries whether or not they have a widget; rowWidget() gives null for an entry
// whose widget is not built. That is how 2000 rows go with fewer than 60 built.
TEST_F(ChatTranscriptTest, OpensAtTheNewestEntryAndBuildsOnlyRowsNearIt) {
    ChatThread t = thread(u"长对话"_qs, conversation(2000));
    ChatTranscript& v = show({t});
    EXPECT_EQ(v.rowCount(), 2000);
    EXPECT_TRUE(atLatest());
    EXPECT_TRUE(v.following());
    EXPECT_NE(v.rowWidget(t.messages.last().id), nullptr);
    EXPECT_EQ(v.rowWidget(t.messages.first().id), nullptr);
    EXPECT_LT(v.builtRowCount(), 60);

    // Scrolling away also drops widgets: the last row existed a moment ago and is null now, so a
    // row pointer must not be kept across a long scroll.
    scrollTo(0);
    EXPECT_NE(v.rowWidget(t.messages.first().id), nullptr);
    EXPECT_EQ(v.rowWidget(t.messages.last().id), nullptr);
    EXPECT_FALSE(v.following());
}

// The limit itself still counts as following: 120 below follows, 121 does not. The text then grows
// to show that following() predicts what the view really does.
TEST_F(ChatTranscriptTest, FollowsWhileTheEndIsWithin120OfTheVisibleArea) {
    struct Case {
        int below; // content bottom below the visible area
        bool follows;
    };
    const QList<Case> cases = {{119, true}, {120, true}, {121, false}};
    QList<ChatEntry> messages = conversation(30);
    messages.append(entry(ChatEntry::Role::assistant, u"正在生成"_qs));
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    ManagerChatProbe::setRunning(chat, true);
    for (const Case& c : cases) {
        v.scrollToLatest();
        // Worked out anew for each case, because the previous one made the content taller. With
        // content 3000 high, a viewport of 600 and 119 below, the position is 2281 and the end
        // lies 719 from the top of the view, which is 600 + 119.
        scrollTo(v.contentHeight() - viewportHeight() - c.below);
        ASSERT_EQ(v.endOffset(), viewportHeight() + c.below);
        EXPECT_EQ(v.following(), c.follows) << c.below;
        const int before = position();
        setLastText(chat.messages().last().text + u"\n\n又一段。"_qs);
        if (c.follows)
            EXPECT_TRUE(atLatest()) << c.below;
        else
            EXPECT_EQ(position(), before) << c.below;
    }
}

// The chat is left not running here, unlike in the streaming tests. The view starts at the very
// end, so only the missing turn explains why it stays put.
TEST_F(ChatTranscriptTest, GrowthWhileNoTurnRunsDoesNotScroll) {
    QList<ChatEntry> messages = conversation(30);
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    ASSERT_TRUE(atLatest());
    ASSERT_FALSE(chat.running());
    const int before = position();
    setLastText(chat.messages().last().text + u"\n\n补充一行。\n\n再补充一行。\n\n最后一行。"_qs);
    EXPECT_EQ(position(), before);
    // The end now lies further below than the slack, so the view stopped following.
    EXPECT_GT(v.endOffset(), viewportHeight() + ChatTranscript::followSlack);
    // Nobody scrolled: the growth alone ended the following, because the state depends on how far
    // away the end is.
    EXPECT_FALSE(v.following());
}

// What triggers the scroll is a change in the text's length, not in its content: "abcd" to "wxyz"
// keeps four characters and does nothing, the fifth character brings the view down.
TEST_F(ChatTranscriptTest, ATextOfTheSameLengthTriggersNoScroll) {
    QList<ChatEntry> messages = conversation(30);
    messages.append(entry(ChatEntry::Role::assistant, u"abcd"_qs));
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    ManagerChatProbe::setRunning(chat, true);
    // 60 above the end is inside the slack of 120, so the view still follows but is visibly not at
    // the end. From the end itself, a scroll that should not happen would go unnoticed.
    scrollTo(position() - 60);
    ASSERT_TRUE(v.following());
    const int before = position();
    setLastText(u"wxyz"_qs);
    EXPECT_EQ(position(), before);
    setLastText(u"wxyz!"_qs);
    EXPECT_TRUE(atLatest());
}

TEST_F(ChatTranscriptTest, OnlyTheUsersNewPromptScrollsAViewThatStoppedFollowing) {
    ChatTranscript& v = show({thread(u"对话"_qs, conversation(40))});
    scrollTo(0);
    ASSERT_FALSE(v.following());
    // These three roles arrive without the user asking for anything, so a reader at the top of the
    // history must not be pulled away.
    for (const ChatEntry::Role role :
         {ChatEntry::Role::assistant, ChatEntry::Role::activity, ChatEntry::Role::error}) {
        append(role, u"新的一行"_qs);
        EXPECT_EQ(position(), 0) << ChatEntry::rawValue(role).toStdString();
    }
    // The user's own prompt overrides the scrolled-up state and also turns following on again,
    // which the next entry relies on.
    append(ChatEntry::Role::user, u"我的新问题"_qs);
    EXPECT_TRUE(atLatest());
    EXPECT_TRUE(v.following());
    // While following, any new entry brings the view down.
    append(ChatEntry::Role::activity, u"读取 sales.xlsx"_qs);
    EXPECT_TRUE(atLatest());
}

// The two conversations differ in length, 40 and 60, so the row count tells which one is shown.
TEST_F(ChatTranscriptTest, SwitchingConversationsJumpsToTheNewestEntry) {
    const ChatThread first = thread(u"一"_qs, conversation(40));
    const ChatThread second = thread(u"二"_qs, conversation(60));
    ChatTranscript& v = show({first, second});
    scrollTo(0);
    ManagerChatProbe::setSelectedID(chat, second.id);
    ChatViewFixture::settle();
    EXPECT_EQ(v.rowCount(), 60);
    EXPECT_TRUE(atLatest());
    // Leaves the end before switching back, so that arriving at the newest entry has to come from
    // the switch. No earlier position in the first conversation is restored either.
    scrollTo(100);
    ManagerChatProbe::setSelectedID(chat, first.id);
    ChatViewFixture::settle();
    EXPECT_EQ(v.rowCount(), 40);
    EXPECT_TRUE(atLatest());
}

// Growth must reuse the row and its finished blocks instead of rebuilding them, since a block's
// widget holds state of its own. The copied mark on the code block stands for such state.
TEST_F(ChatTranscriptTest, AStreamedAnswerGrowsInItsOwnRow) {
    QList<ChatEntry> messages = conversation(6);
    messages.append(entry(ChatEntry::Role::assistant, u"开头。\n\n```sh\nls\n```"_qs));
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    ManagerChatProbe::setRunning(chat, true);
    const QUuid id = messages.last().id;
    TranscriptRow* row = v.rowWidget(id);
    ASSERT_TRUE(row && row->markdown());
    const QList<QWidget*> blocks = row->markdown()->blockViews();
    // The paragraph and the fenced code, in that order.
    ASSERT_EQ(blocks.size(), 2);
    auto* code = qobject_cast<TranscriptCode*>(blocks[1]);
    ASSERT_TRUE(code);
    code->copy();
    ASSERT_TRUE(code->copied());
    // The row just before the answer; it must survive the growth as well.
    TranscriptRow* earlier = v.rowWidget(messages.at(5).id);

    setLastText(messages.last().text + u"\n\n结尾的 **一段**。"_qs);
    EXPECT_EQ(v.rowWidget(id), row);
    EXPECT_EQ(v.rowWidget(messages.at(5).id), earlier);
    // The new text only adds to the old, so the list goes from paragraph and code to paragraph,
    // code and paragraph. The first two must be the same widgets, compared by pointer.
    const QList<QWidget*> grown = row->markdown()->blockViews();
    ASSERT_EQ(grown.size(), 3);
    EXPECT_EQ(grown[0], blocks[0]);
    EXPECT_EQ(grown[1], blocks[1]);
    EXPECT_TRUE(code->copied());
    EXPECT_TRUE(atLatest());
}

TEST_F(ChatTranscriptTest, OnlyAnswersReadMarkdown) {
    const QString typed = u"**x** <b>y</b> https://example.com [a](b.md)"_qs;
    QList<ChatEntry> messages;
    for (const ChatEntry::Role role :
         {ChatEntry::Role::user, ChatEntry::Role::activity, ChatEntry::Role::error})
        messages.append(entry(role, typed));
    messages.append(entry(ChatEntry::Role::assistant, typed));
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    // Rows 0 to 2 are the user, activity and error entries in the order of the loop above; row 3
    // is the answer.
    for (int i = 0; i < 3; ++i) {
        TranscriptRow* row = v.rowWidget(messages.at(i).id);
        ASSERT_TRUE(row && row->plainText()) << i;
        // Two checks together: the reader sees exactly what was typed, and the label's raw text
        // holds neither a bold tag nor a link tag, so the typed markup was escaped rather than
        // interpreted.
        EXPECT_EQ(plainOf(row->plainText()), typed) << i;
        EXPECT_FALSE(row->plainText()->text().contains(u"<b>"_qs)) << i;
        EXPECT_FALSE(row->plainText()->text().contains(u"<a "_qs)) << i;
    }
    EXPECT_EQ(v.rowWidget(messages.at(0).id)->plainText()->accessibleName(), u"你，"_qs + typed);
    TranscriptRow* answer = v.rowWidget(messages.at(3).id);
    ASSERT_TRUE(answer && answer->markdown());
    auto* text = qobject_cast<TranscriptText*>(answer->markdown()->blockViews().value(0));
    ASSERT_TRUE(text);
    // In the answer the asterisks are consumed and the link shrinks to its label "a", while the
    // typed <b> tags stay visible as text: Markdown is read, HTML inside it is not.
    EXPECT_EQ(plainOf(text), u"x <b>y</b> https://example.com a"_qs);
    EXPECT_TRUE(text->text().contains(u"<b>x</b>"_qs));
    // Links carry the appearance's link colour.
    EXPECT_TRUE(text->text().contains(u"<a href=\"b.md\" style=\"color:"_qs +
                                      TranscriptColors::forAppearance(false).link.name()));
}

TEST_F(ChatTranscriptTest, UserBubbleSitsAtTheTrailingEdge) {
    const QList<ChatEntry> messages = {entry(ChatEntry::Role::user, u"短"_qs)};
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    TranscriptRow* row = v.rowWidget(messages.first().id);
    ASSERT_TRUE(row);
    // Column: at most 730 wide, inset 28, centred in the viewport.
    const int column = std::min(730, v.viewport()->width() - 56);
    // A viewport 900 wide gives a column of 730; one 700 wide gives 644, the width less 28 on each
    // side.
    EXPECT_EQ(row->width(), column);
    EXPECT_EQ(row->y(), ChatTranscript::topInset);
    const QRect text = row->plainText()->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. With a row 730 wide, right() is 713,
    // and 713 + 1 + 16 = 730, where 16 is the bubble's padding.
    EXPECT_EQ(text.right() + 1 + 16, row->width());
    EXPECT_EQ(text.top(), 12);
}

// With no rows the content is just the two insets. Going to the latest entry must then stop at 0
// and not at a negative position.
TEST_F(ChatTranscriptTest, EmptyConversationScrollsNowhere) {
    ChatTranscript& v = show({});
    EXPECT_EQ(v.rowCount(), 0);
    v.scrollToLatest();
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(v.contentHeight(), ChatTranscript::topInset + ChatTranscript::bottomInset);
}

namespace {

// How many pixels of what the window shows differ from a fresh drawing of it.
int staleAgainstFresh(ChatTranscript& v) {
    // Reads what is really on the screen, including parts drawn earlier and merely moved since.
    const QImage shown =
        v.windowHandle()->screen()->grabWindow(v.winId()).toImage().convertToFormat(
            QImage::Format_RGB32);
    // grab() makes the widgets paint themselves anew. Both pictures get the same format, so pixel
    // values can be compared directly.
    const QImage fresh = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes cannot be matched pixel by pixel; every shown pixel then counts
    // as different, and a caller expecting 0 fails.
    if (shown.size() != fresh.size())
        return shown.width() * shown.height();
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            differing += shown.pixel(x, y) != fresh.pixel(x, y);
    }
    return differing;
}

// An answer ending in a table taller than the window, whose second column widens half-way, and
// a code block.
QString longTableAnswer() {
    QString text = u"逐笔核对：\n\n| 序号 | 说明 | 金额 |\n|---:|:---|---:|\n"_qs;
    // Row 2 reads "| 2 | 已核对 | 1462 |". The long text at row 30 changes the column's width after
    // 29 rows are already on screen, so those have to be drawn again too.
    for (int row = 1; row <= 60; ++row)
        text += u"| %1 | %2 | %3 |\n"_qs.arg(row)
                    .arg(row == 30 ? u"这一行的说明很长很长，让这一列变宽"_qs : u"已核对"_qs)
                    .arg(row * 731);
    text += u"\n```python\n"_qs;
    // One arg() fills all three %1 markers in the line.
    for (int line = 1; line <= 40; ++line)
        text += u"total_%1 = sum(range(%1))  # 第 %1 行\n"_qs.arg(line);
    return text + u"```\n\n完成。"_qs;
}

} // namespace

TEST_F(ChatTranscriptTest, AStreamedAnswerLooksAsIfShownWhole) {
    // What the window shows while and after growing in place must equal a fresh drawing of the
    // same content: parts drawn earlier are moved on screen and kept, so a stale part would show.
    const QList<QString> answers = {
        u"# 汇总\n\n第一段，**粗体**与 `代码`，以及 [链接](a.md)。\n\n| 列 | 值 |\n|:--|--:|\n"
        u"| a | 1 |\n| b | 2 |\n| c | 3 |\n\n```sh\nls -l\npwd\necho done\n```\n\n"
        u"最后一段很长很长的文字，会折成好几行，用来检查新出现的行是否画对了位置。"_qs.repeated(2),
        longTableAnswer()};
    for (const QString& answer : answers) {
        QList<ChatEntry> messages = conversation(8);
        messages.append(entry(ChatEntry::Role::assistant, u"开始"_qs));
        ChatTranscript& v = show({thread(u"对话"_qs, messages)}, {700, 420});
        ManagerChatProbe::setRunning(chat, true);
        int update = 0;
        // Adds seven characters at a time, which also cuts through unfinished markup such as half
        // a fence. The bound of size + 7 makes the last step cover the rest: for 20 characters the
        // steps are 7, 14 and 21, and left(21) returns all 20.
        for (qsizetype at = 7; at < answer.size() + 7; at += 7) {
            setLastText(u"开始"_qs + answer.left(at));
            // Lets each step be painted, so that leftovers of many small updates can pile up as
            // they would for a user.
            QCoreApplication::processEvents();
            // Compares on every 50th update, that is every 350 characters, as reading the whole
            // window each time would be slow.
            if (++update % 50 == 0) {
                ASSERT_EQ(staleAgainstFresh(v), 0) << "at " << at;
            }
        }
        ASSERT_TRUE(atLatest());
        EXPECT_EQ(staleAgainstFresh(v), 0);
    }
}

namespace {

// The area of the window drawn again, counted once however many widgets drew it.
struct RedrawnArea : QObject {
    // Keeps a plain pointer and does not own the widget, which has to outlive this object.
    explicit RedrawnArea(QWidget* within) : m_within(within) {}
    QRegion region;
    // Installed on the application, so it sees the paint events of all widgets and keeps those
    // below m_within, moved to its coordinates. isAncestorOf() is false for the widget itself, so
    // paints of m_within do not count.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Paint && widget && m_within->isAncestorOf(widget))
            region += static_cast<QPaintEvent*>(event)->region().translated(
                widget->mapTo(m_within, QPoint(0, 0)));
        // Only watches: returning false lets the event go on to its widget.
        return false;
    }
    // The rectangles of a QRegion do not overlap, so they can be summed. Two widgets painting the
    // same 100 by 20 strip give 2000, not 4000.
    qint64 area() const {
        qint64 total = 0;
        for (const QRect& rect : region)
            total += qint64(rect.width()) * rect.height();
        return total;
    }
    QWidget* m_within;
};

} // namespace

TEST_F(ChatTranscriptTest, AGrowingBlockMovesWhatIsDrawnAndDrawsOnlyItsNewPart) {
    struct Case {
        const char* name;
        QString start;
        std::function<QString(int)> unit; // the n-th line that grows the block
        int before = 30;                  // lines there before the growth is watched
    };
    const QList<Case> cases = {
        {"code block", u"脚本：\n\n```python\n"_qs,
         [](int n) { return u"total_%1 = sum(range(%1))  # 第 %1 行\n"_qs.arg(n); }},
        {"table", u"结果：\n\n| 序号 | 说明 | 金额 |\n|---:|:---|---:|\n"_qs,
         [](int n) { return u"| %1 | 已核对 | %2 |\n"_qs.arg(n).arg(n * 731); }},
        {"paragraphs", u"说明：\n\n"_qs,
         [](int n) { return u"第 %1 段：数据已核对，**无差异**。\n\n"_qs.arg(n); }},
        // The answer's top in view, a new block shown for each line.
        {"new blocks", u"说明：\n\n"_qs,
         [](int n) {
             // An odd n gives a paragraph and an even n a table with only a header. The blank line
             // ends each, so every step adds a block instead of extending the last one.
             return n % 2 ? u"第 %1 段。\n\n"_qs.arg(n) : u"| %1 | 表 |\n|---|---|\n\n"_qs.arg(n);
         },
         2},
    };
    for (const Case& c : cases) {
        QList<ChatEntry> messages = conversation(8);
        QString answer = c.start;
        for (int n = 1; n <= c.before; ++n)
            answer += c.unit(n);
        messages.append(entry(ChatEntry::Role::assistant, answer));
        ChatTranscript& v = show({thread(u"对话"_qs, messages)}, {700, 420});
        ManagerChatProbe::setRunning(chat, true);
        const qint64 visible = qint64(v.viewport()->width()) * v.viewport()->height();
        for (int n = c.before + 1; n <= c.before + 6; ++n) {
            answer += c.unit(n);
            // A new object for each step, so the region starts empty. The filter is in place only
            // around setLastText(), so just the painting done before that call returns is
            // measured.
            RedrawnArea redrawn(v.viewport());
            qApp->installEventFilter(&redrawn);
            setLastText(answer);
            qApp->removeEventFilter(&redrawn);
            ASSERT_TRUE(atLatest()) << c.name;
            // The new part and a rounded bottom edge; the rest was moved up.
            EXPECT_LT(redrawn.area(), visible / 5) << c.name << " " << n;
        }
        EXPECT_EQ(staleAgainstFresh(v), 0) << c.name;
    }
}

TEST_F(ChatTranscriptTest, AViewAtTheNewestEntryStaysThereWhenItsHeightChanges) {
    ChatTranscript& v = show({thread(u"对话"_qs, conversation(40))});
    ASSERT_TRUE(atLatest());
    // The composer below grows: the transcript gets shorter.
    v.resize(v.width(), v.height() - 90);
    // The position has to move with the height: a viewport 90 shorter at the old position would
    // leave the end 90 below the view.
    ChatViewFixture::settle();
    EXPECT_TRUE(atLatest());
    // A view the user scrolled up keeps its rows where they are.
    scrollTo(200);
    v.resize(v.width(), v.height() + 90);
    ChatViewFixture::settle();
    EXPECT_EQ(position(), 200);
}

TEST_F(ChatTranscriptTest, TheWheelOverACodeBlockOrTableScrollsTheTranscript) {
    QList<ChatEntry> messages = conversation(30);
    messages.append(
        entry(ChatEntry::Role::assistant, u"```\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |"_qs));
    // Enough earlier rows stand above the blocks for the wheel to have somewhere to go.
    ChatTranscript& v = show({thread(u"对话"_qs, messages)});
    TranscriptRow* row = v.rowWidget(messages.last().id);
    ASSERT_TRUE(row && row->markdown());
    for (QWidget* block : row->markdown()->blockViews()) {
        // The previous block's wheel step moved the view, so each block starts from the end again.
        v.scrollToLatest();
        ChatViewFixture::settle();
        const int before = position();
        // The block's sideways scroll area is what the pointer is over.
        auto* area = block->findChild<QAbstractScrollArea*>();
        ASSERT_TRUE(area) << block->metaObject()->className();
        QWidget* target = area->viewport();
        const QPoint at = target->rect().center();
        // An angle delta of 120 is one notch of a common wheel, turned away from the user. That
        // scrolls up, so the position must get smaller.
        QWheelEvent wheel(at, target->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        ChatViewFixture::settle();
        EXPECT_LT(position(), before) << block->metaObject()->className();
    }
}

// Scrolling up through an answer of many blocks builds the blocks that come into view: the
// window shows what a fresh drawing of it shows, and every block in sight is there for a screen
// reader with its text.
TEST_F(ChatTranscriptTest, ScrollingUpThroughALongAnswerShowsEveryBlockAsDrawnWhole) {
    QString answer;
    for (int n = 1; n <= 40; ++n)
        answer +=
            u"## 第 %1 部分\n\n第 %1 段说明：销售额与成本已核对，差异来自退货。\n\n"
            u"| 门店 | 金额 |\n|:---|---:|\n| 门店 %1 | %2 |\n\n```sh\necho %1\n```\n\n"_qs.arg(n)
                .arg(n * 731);
    QList<ChatEntry> messages = conversation(4);
    messages.append(entry(ChatEntry::Role::assistant, answer));
    ChatTranscript& v = show({thread(u"对话"_qs, messages)}, {700, 420});
    TranscriptRow* row = v.rowWidget(messages.last().id);
    ASSERT_TRUE(row && row->markdown());
    TranscriptMarkdown* body = row->markdown();
    const QList<TranscriptBlock>& blocks = body->blocks();
    // Each of the 40 parts gives four blocks, with the table third and the code fourth: 40 × 4 =
    // 160.
    ASSERT_EQ(blocks.size(), 160);
    ASSERT_EQ(blocks.at(2).kind, TranscriptBlock::Kind::table);
    ASSERT_EQ(blocks.at(3).kind, TranscriptBlock::Kind::code);
    // blockViews() has one place per block, at the same index as in blocks(), and holds null where
    // no widget is built.
    const auto built = [&] {
        return std::count_if(body->blockViews().begin(), body->blockViews().end(),
                             [](const QWidget* view) { return view != nullptr; });
    };
    EXPECT_LT(built(), 40);
    // Any direct child still visible must belong to a listed block; a widget left behind by a
    // dropped block would show over the others.
    for (QWidget* child : body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            EXPECT_TRUE(body->blockViews().contains(child)) << child->metaObject()->className();
        }
    }

    int step = 0;
    // The answer's top lies above the viewport, at a negative y, until the scrolling reaches it.
    // The earlier entries above leave room for that.
    while (body->mapTo(v.viewport(), QPoint(0, 0)).y() < 0) {
        // Steps of 300 in a window 420 high.
        scrollTo(std::max(0, position() - 300));
        // The row must stay the same widget throughout, because body and blocks refer to what it
        // holds.
        ASSERT_EQ(v.rowWidget(messages.last().id), row);
        EXPECT_LT(built(), 40);
        if (++step % 5 == 0) {
            ASSERT_EQ(staleAgainstFresh(v), 0) << "at " << position();
        }
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            // Block frames are known for unbuilt blocks too. They are relative to the answer, so
            // they are moved into viewport coordinates before asking what is in sight.
            const QRect frame =
                body->blockFrame(i).translated(body->mapTo(v.viewport(), QPoint(0, 0)));
            if (!frame.intersects(v.viewport()->rect()))
                continue;
            QWidget* view = body->blockViews().at(i);
            ASSERT_TRUE(view && view->isVisible()) << i << " at " << position();
            if (blocks.at(i).kind != TranscriptBlock::Kind::prose)
                continue;
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view);
            ASSERT_TRUE(reader);
            EXPECT_TRUE(reader->text(QAccessible::Name).contains(u"段说明：销售额与成本已核对"_qs))
                << i;
        }
    }
    // At the top the picture is reversed: the first block is built, and the last one, which was in
    // view at the start, has been let go.
    EXPECT_NE(body->blockViews().first(), nullptr);
    EXPECT_EQ(body->blockViews().last(), nullptr);
    EXPECT_EQ(staleAgainstFresh(v), 0);
}

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison yields 0 or 1, so only paint events raise the count.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// While an answer streams, the scroll bar is drawn again only when its handle changes: in a long
// conversation the handle is as short as it gets and stays at the end, so the bar is left as it
// is; in a short one the handle shrinks and is drawn. Either way the window shows what a fresh
// drawing shows.
TEST_F(ChatTranscriptTest, TheScrollBarIsDrawnAgainOnlyWhenItsHandleChanges) {
    struct Case {
        int earlier;
        bool handleChanges;
    };
    // 400 earlier entries stand for the long conversation, 6 for the short one.
    for (const Case& c : QList<Case>{{400, false}, {6, true}}) {
        QList<ChatEntry> messages = conversation(c.earlier);
        messages.append(entry(ChatEntry::Role::assistant, u"开始"_qs));
        ChatTranscript& v = show({thread(u"对话"_qs, messages)}, {700, 420});
        ManagerChatProbe::setRunning(chat, true);
        QString answer = u"开始"_qs;
        PaintCounter bar;
        v.verticalScrollBar()->installEventFilter(&bar);
        for (int n = 1; n <= 6; ++n) {
            answer += u"\n\n第 %1 行：数据已核对，**无差异**。"_qs.arg(n);
            setLastText(answer);
            ASSERT_TRUE(atLatest()) << c.earlier;
        }
        // Counting stops before the comparison below, whose grab() paints the bar as well.
        v.verticalScrollBar()->removeEventFilter(&bar);
        // Only whether the bar was painted matters, not how often, since that may vary with how
        // updates are merged.
        EXPECT_EQ(bar.paints > 0, c.handleChanges) << c.earlier << " rows, " << bar.paints;
        EXPECT_EQ(staleAgainstFresh(v), 0) << c.earlier;
    }
}
