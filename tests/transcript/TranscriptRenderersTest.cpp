#include "ChatViewFixture.h"
#include "Fonts.h"
#include "QtPrinters.h"
#include "CodeText.h"
#include "TranscriptCode.h"
#include "TranscriptMarkdown.h"
#include "TranscriptTable.h"
#include "TranscriptText.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

using Align = TranscriptTableData::Alignment;

// Grey level of a pixel of `widget` as drawn.
int greyAt(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at).red();
}

// A light window for the renderers, which take their appearance from the palette.
std::unique_ptr<QWidget> window(QSize size = {700, 500}) {
    auto host = std::make_unique<QWidget>();
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, Qt::white);
    host->setPalette(palette);
    host->resize(size);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return host;
}

} // namespace

TEST(TranscriptTable, ColumnsAreTenPerCharacterPlus24Between86And244) {
    struct Case {
        QString longest;
        int width;
    };
    const QList<Case> cases = {
        {u"abc"_qs, 86},
        {u"abcdef"_qs, 86}, // 84 -> 86
        {u"abcdefg"_qs, 94},
        {u"中文四字"_qs, 86},
        {QString(22, u'x'), 244},
        {QString(40, u'x'), 244},                                      // counted up to 30
        {u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"_qs, 94}, // 7 characters
    };
    for (const Case& c : cases) {
        const TranscriptTableData data{{u"h"_qs}, {Align::leading}, {{c.longest}}};
        EXPECT_EQ(TranscriptTable::columnWidths(data), QList<int>{c.width})
            << c.longest.toStdString();
    }
    // The header counts too.
    const TranscriptTableData header{{QString(9, u'x')}, {Align::leading}, {{u"a"_qs}}};
    EXPECT_EQ(TranscriptTable::columnWidths(header), QList<int>{114});
}

TEST(TranscriptTable, LongCellWrapsInsideItsColumnWhileItsRowStaysTopAligned) {
    auto host = window();
    const TranscriptTableData data{{u"项"_qs, u"说明"_qs},
                                   {Align::leading, Align::trailing},
                                   {{u"abc"_qs, u"很长的说明文字"_qs.repeated(6)}}};
    TranscriptTable table(data, {}, host.get());
    table.setGeometry(0, 0, 600, table.heightForWidth(600));
    table.show();
    ChatViewFixture::settle();
    const QList<QList<TranscriptText*>> cells = table.cells();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0][0]->x(), 10);
    EXPECT_EQ(cells[0][0]->width(), 86 - 20);
    EXPECT_EQ(cells[0][1]->x(), 86 + 10);
    EXPECT_EQ(cells[0][1]->width(), 244 - 20);
    EXPECT_EQ(table.card()->width(), 86 + 244);
    // The long cell wraps; its neighbour keeps its own height at the same top.
    EXPECT_GE(cells[1][1]->height(), 3 * cells[1][0]->height());
    EXPECT_EQ(cells[1][0]->y(), cells[1][1]->y());
    EXPECT_EQ(cells[1][1]->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(cells[0][0]->font().weight(), QFont::DemiBold);
    EXPECT_EQ(cells[1][0]->font().weight(), QFont::Normal);
    EXPECT_EQ(cells[1][0]->font().pixelSize(), 13);
}

TEST(TranscriptTable, ShadesTheHeaderAndEveryOtherBodyRow) {
    auto host = window();
    const TranscriptTableData data{{u"a"_qs}, {Align::leading}, {{u"1"_qs}, {u"2"_qs}, {u"3"_qs}}};
    TranscriptTable table(data, {}, host.get());
    table.setGeometry(0, 0, 600, table.heightForWidth(600));
    table.show();
    ChatViewFixture::settle();
    const QList<QList<TranscriptText*>> cells = table.cells();
    // Sampled in the padding left of each cell's text.
    const auto shade = [&](int row) {
        return greyAt(table.card(), QPoint(4, cells[row][0]->geometry().center().y()));
    };
    EXPECT_NEAR(shade(0), 255 * (1 - 0.075), 2); // header
    EXPECT_NEAR(shade(1), 255, 1);
    EXPECT_NEAR(shade(2), 255 * (1 - 0.035), 2); // only the middle body row
    EXPECT_NEAR(shade(3), 255, 1);

    // Header alone: no divider below it.
    const TranscriptTableData headerOnly{{u"a"_qs}, {Align::leading}, {}};
    TranscriptTable lone(headerOnly, {}, host.get());
    lone.setGeometry(0, 0, 600, lone.heightForWidth(600));
    lone.show();
    ChatViewFixture::settle();
    EXPECT_EQ(lone.card()->height(), lone.cells()[0][0]->height() + 16);
    EXPECT_NEAR(greyAt(lone.card(), QPoint(lone.card()->width() / 2, lone.card()->height() - 3)),
                255 * (1 - 0.075), 2);
}

TEST(TranscriptCode, CopyShowsTheMarkFor1600MillisecondsFromTheFirstPress) {
    auto host = window();
    TranscriptCode code(u""_qs, u"let a = 1\nprint(a)"_qs, host.get());
    TranscriptCode other(u"sh"_qs, u"ls"_qs, host.get());
    EXPECT_EQ(code.languageLabel(), u"代码"_qs);
    EXPECT_EQ(other.languageLabel(), u"sh"_qs);
    EXPECT_EQ(code.copyButton()->toolTip(), u"复制代码"_qs);
    EXPECT_EQ(code.copyButton()->text(), u"复制"_qs);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(code.copyButton(), Qt::LeftButton);
    EXPECT_TRUE(code.copied());
    EXPECT_EQ(code.copyButton()->text(), u"已复制"_qs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"let a = 1\nprint(a)"_qs);
    EXPECT_FALSE(other.copied()); // marks are per block

    QTest::qWait(900);
    QTest::mouseClick(code.copyButton(), Qt::LeftButton);
    EXPECT_TRUE(code.copied());
    // The second press did not restart the reset.
    QTRY_VERIFY_WITH_TIMEOUT(!code.copied(), 1500);
    EXPECT_GE(clock.elapsed(), TranscriptCode::copiedMarkMs);
    EXPECT_LT(clock.elapsed(), TranscriptCode::copiedMarkMs + 600);
    EXPECT_EQ(code.copyButton()->text(), u"复制"_qs);
}

TEST(TranscriptCode, ShowsTheCodeVerbatimWithoutWrapping) {
    auto host = window();
    const QString text = u"<b>**not markdown**</b>  "_qs + QString(300, u'x');
    TranscriptCode code(u"html"_qs, text, host.get());
    code.setGeometry(0, 0, 400, code.heightForWidth(400));
    code.show();
    ChatViewFixture::settle();
    EXPECT_EQ(code.codeText()->text(), text);
    EXPECT_EQ(code.codeText()->document().toPlainText(), text);
    EXPECT_EQ(code.codeText()->document().lineCount(), 1);
    EXPECT_GT(code.codeText()->width(), 400); // scrolls sideways instead
    EXPECT_EQ(code.codeText()->font().family(), Fonts::mono(13).family());
}

TEST(TranscriptMarkdown, StacksBlocksWithHeadingSizesAndPadding) {
    auto host = window();
    TranscriptMarkdown message({}, host.get());
    message.setBlocks(TranscriptBlock::parse(u"# 总览\n\n第一段。\n\n## 细节\n\n第二段。"_qs));
    message.setGeometry(0, 0, 600, message.heightForWidth(600));
    message.show();
    ChatViewFixture::settle();
    const QList<QWidget*> views = message.blockViews();
    ASSERT_EQ(views.size(), 4);
    EXPECT_EQ(views[0]->y(), 0); // a first heading has no top padding
    EXPECT_EQ(views[0]->font().pixelSize(), 20);
    EXPECT_EQ(views[2]->font().pixelSize(), 16);
    EXPECT_EQ(views[1]->y(), views[0]->geometry().bottom() + 1 + 10);
    EXPECT_EQ(views[2]->y(), views[1]->geometry().bottom() + 1 + 10 + 4);
    EXPECT_EQ(message.height(), views[3]->geometry().bottom() + 1);
}

namespace {

// What the window shows, as its backing store holds it: unlike QWidget::grab, which paints the
// widget afresh, this keeps whatever a change left undrawn.
QImage shown(QWidget* window) {
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// How many pixels differ by more than a rounding step.
int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(left[x]) - qRed(right[x])) > 2 ||
                std::abs(qGreen(left[x]) - qGreen(right[x])) > 2 ||
                std::abs(qBlue(left[x]) - qBlue(right[x])) > 2)
                ++count;
        }
    }
    return count;
}

// An answer whose table and code block grow longest at its end, as a model streams it.
QString growingAnswer() {
    QString text = u"说明。\n\n| 序号 | 名称 | 金额 |\n|---:|:---|:---:|\n"_qs;
    for (int row = 1; row <= 14; ++row)
        text += u"| %1 | 门店 %2%3 | %4 |\n"_qs.arg(row)
                    .arg(row)
                    .arg(row == 9 ? u" 的一个很长很长的名字，让这一列变宽"_qs : QString())
                    .arg(row * 731);
    text += u"\n```python\n"_qs;
    for (int line = 1; line <= 30; ++line)
        text += u"total_%1 = sum(x for x in range(%1))\t# 第 %1 行\n"_qs.arg(line);
    return text;
}

} // namespace

// A message that grows piece by piece lays out and draws exactly as one made from its final text:
// extending the table and the code block in place leaves nothing stale on screen.
TEST(TranscriptMarkdown, AGrowingAnswerLooksLikeTheWholeAnswer) {
    const QString answer = growingAnswer();
    auto grownHost = window({640, 2200});
    TranscriptMarkdown grown({}, grownHost.get());
    grown.show();
    TranscriptBlockStream stream;
    for (qsizetype length = 1; length < answer.size(); length += 37) {
        grown.setBlocks(stream.update(answer.left(length)));
        grown.setGeometry(0, 0, 640, grown.heightForWidth(640));
        QCoreApplication::processEvents();
    }
    grown.setBlocks(stream.update(answer));
    grown.setGeometry(0, 0, 640, grown.heightForWidth(640));
    ChatViewFixture::settle();

    auto wholeHost = window({640, 2200});
    TranscriptMarkdown whole({}, wholeHost.get());
    whole.show();
    whole.setBlocks(TranscriptBlock::parse(answer));
    whole.setGeometry(0, 0, 640, whole.heightForWidth(640));
    ChatViewFixture::settle();

    ASSERT_EQ(grown.blocks(), whole.blocks());
    ASSERT_EQ(grown.blockViews().size(), whole.blockViews().size());
    for (qsizetype i = 0; i < whole.blockViews().size(); ++i)
        EXPECT_EQ(grown.blockViews()[i]->geometry(), whole.blockViews()[i]->geometry()) << i;
    auto* grownTable = qobject_cast<TranscriptTable*>(grown.blockViews()[1]);
    auto* wholeTable = qobject_cast<TranscriptTable*>(whole.blockViews()[1]);
    ASSERT_TRUE(grownTable && wholeTable);
    ASSERT_EQ(grownTable->cells().size(), wholeTable->cells().size());
    for (qsizetype row = 0; row < wholeTable->cells().size(); ++row) {
        for (qsizetype column = 0; column < 3; ++column) {
            EXPECT_EQ(grownTable->cells()[row][column]->source(),
                      wholeTable->cells()[row][column]->source());
            EXPECT_EQ(grownTable->cells()[row][column]->geometry(),
                      wholeTable->cells()[row][column]->geometry())
                << row << ", " << column;
        }
    }
    auto* grownCode = qobject_cast<TranscriptCode*>(grown.blockViews()[2]);
    ASSERT_TRUE(grownCode);
    EXPECT_EQ(grownCode->codeText()->document().blockCount(), 31);
    EXPECT_EQ(differingPixels(shown(grownHost.get()), shown(wholeHost.get())), 0);
}

TEST(CodeText, GrowingTextIsTheWholeTextAndANewTextReplacesIt) {
    const QString text = u"int main() {\n\treturn 0; // 返回\n}\n\n  缩进 \u2028 行"_qs;
    CodeText grown;
    grown.setLineSpacing(4);
    for (qsizetype length = 0; length <= text.size(); ++length)
        grown.setText(text.left(length));
    CodeText whole;
    whole.setLineSpacing(4);
    whole.setText(text);
    EXPECT_EQ(grown.text(), text);
    EXPECT_EQ(grown.accessibleName(), text);
    EXPECT_EQ(grown.document().toPlainText(), whole.document().toPlainText());
    EXPECT_EQ(grown.document().blockCount(), whole.document().blockCount());
    EXPECT_EQ(grown.sizeHint(), whole.sizeHint());
    // A text that is no continuation is laid out afresh.
    grown.setText(u"other"_qs);
    EXPECT_EQ(grown.document().toPlainText(), u"other"_qs);
    EXPECT_EQ(grown.document().blockCount(), 1);
}

TEST(CodeText, SelectsWithTheMouseAndCopiesWithTheKeyboard) {
    auto host = window();
    CodeText code(host.get());
    code.setFont(Fonts::mono(13));
    code.setContentsMargins(14, 14, 14, 14);
    code.setText(u"alpha beta\ngamma delta\nlast"_qs);
    code.resize(code.sizeHint());
    code.show();
    ChatViewFixture::settle();
    const int line = int(code.document().size().height() / 3);
    QTest::mousePress(&code, Qt::LeftButton, {}, QPoint(15, 15));
    QTest::mouseMove(&code, QPoint(14 + QFontMetrics(code.font()).horizontalAdvance(u"gam"_qs),
                                   14 + line + line / 2));
    QTest::mouseRelease(
        &code, Qt::LeftButton, {},
        QPoint(14 + QFontMetrics(code.font()).horizontalAdvance(u"gam"_qs), 14 + line + line / 2));
    EXPECT_EQ(code.selectedText(), u"alpha beta\ngam"_qs);
    QGuiApplication::clipboard()->clear();
    code.setFocus();
    QTest::keyClick(&code, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"alpha beta\ngam"_qs);

    QTest::mouseDClick(&code, Qt::LeftButton, {}, QPoint(16, 14 + line * 2 + line / 2));
    EXPECT_EQ(code.selectedText(), u"last"_qs);
    QTest::keyClick(&code, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(code.selectedText(), u"alpha beta\ngamma delta\nlast"_qs);
}

namespace {

// Every row's top and height, and where each built cell sits.
struct TableShape {
    QList<int> tops;
    QList<int> heights;
    int width = 0;
    bool operator==(const TableShape&) const = default;
};

TableShape shapeOf(const TranscriptTable& table) {
    return {table.rowTops(), table.rowHeights(), table.card()->width()};
}

TranscriptTableData numbered(int rows) {
    TranscriptTableData data{{u"序号"_qs, u"说明"_qs}, {Align::trailing, Align::leading}, {}};
    for (int row = 1; row <= rows; ++row)
        data.rows.append({QString::number(row),
                          row % 10 == 0 ? u"**复核**：金额与台账不一致"_qs : u"已核对"_qs});
    return data;
}

} // namespace

// A table grown row by row, with a column that widens after some of its cells wrapped, is
// measured and placed exactly as the same table made whole.
TEST(TranscriptTable, AGrownTableMeasuresAsTheWholeTableWhenAColumnWidens) {
    auto host = window({700, 900});
    // Seven wide characters wrap in the 94 a seven-character column gets; a longer cell later
    // widens the column and they fit on one line again.
    TranscriptTableData whole{{u"项"_qs, u"说明"_qs}, {Align::leading, Align::center}, {}};
    const QStringList notes = {u"七个汉字的说明"_qs, u"短"_qs, u"also seven"_qs,
                               u"a longer note that widens the column"_qs, u"七个汉字的说明"_qs};
    TranscriptTable grown({whole.header, whole.alignments, {}}, {}, host.get());
    grown.setGeometry(0, 0, 680, 800);
    grown.show();
    for (qsizetype row = 0; row < notes.size(); ++row) {
        whole.rows.append({QString::number(row), notes.at(row)});
        grown.setData(whole);
        grown.settle();
        QCoreApplication::processEvents();
        if (row == 0) { // wrapped before the column widened
            EXPECT_GT(grown.rowHeights().at(1), grown.rowHeights().at(0));
        }
    }
    TranscriptTable fresh(whole, {}, host.get());
    fresh.setGeometry(0, 0, 680, 800);
    fresh.show();
    ChatViewFixture::settle();
    EXPECT_EQ(shapeOf(grown), shapeOf(fresh));
    EXPECT_EQ(grown.rowHeights().at(1), grown.rowHeights().at(2)); // one line now
    for (qsizetype row = 0; row < fresh.cells().size(); ++row) {
        for (qsizetype column = 0; column < 2; ++column)
            EXPECT_EQ(grown.cells()[row][column]->geometry(),
                      fresh.cells()[row][column]->geometry())
                << row << ", " << column;
    }
}

// A table thousands of rows tall builds cells only for the rows near the visible part of its
// window, builds them where it is scrolled to and lets go of those far away; every row keeps its
// measure whether built or not.
TEST(TranscriptTable, BuildsCellsOnlyForTheRowsNearTheVisiblePart) {
    auto host = window({700, 300});
    TranscriptTable table(numbered(2000), {}, host.get());
    table.setGeometry(0, 0, 680, table.heightForWidth(680));
    table.show();
    ChatViewFixture::settle();
    const auto builtRows = [&] {
        QList<qsizetype> rows;
        const QList<QList<TranscriptText*>> cells = table.cells();
        for (qsizetype row = 0; row < cells.size(); ++row) {
            if (!cells[row].isEmpty())
                rows.append(row);
        }
        return rows;
    };
    QList<qsizetype> built = builtRows();
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(built.first(), 0);
    EXPECT_LT(built.size(), 100);
    EXPECT_EQ(table.height(), table.rowTops().last() + table.rowHeights().last());

    // Scrolled far down (the table moves up inside its window).
    const int target = table.rowTops().at(1500);
    table.move(0, -target);
    table.settle();
    built = builtRows();
    ASSERT_FALSE(built.isEmpty());
    EXPECT_TRUE(built.contains(1500));
    EXPECT_GT(built.first(), 100); // the top rows were let go
    EXPECT_LT(built.size(), 200);
    TranscriptText* cell = table.cells().at(1500).at(1);
    EXPECT_EQ(cell->source(), u"**复核**：金额与台账不一致"_qs);
    EXPECT_EQ(cell->mapTo(host.get(), QPoint(0, 0)).y(), 8);
    // Measured without cells, the rows sit where a table built whole puts them.
    auto tall = window({700, 300});
    TranscriptTable whole(numbered(2000), {}, tall.get());
    whole.setGeometry(0, 0, 680, whole.heightForWidth(680));
    whole.show();
    ChatViewFixture::settle();
    EXPECT_EQ(shapeOf(whole), shapeOf(table));
}

namespace {

// An answer of many sections, each a heading, a paragraph that wraps, a table and a code block
// with one line wider than the message.
QString manySections(int count) {
    QString text;
    for (int n = 1; n <= count; ++n) {
        text += u"## 第 %1 部分\n\n第 %1 段说明，**核对**了销售额与成本，结果与台账一致，"
                u"差异只来自退货记录。\n\n| 门店 | 金额 |\n|:---|---:|\n| 门店 %1 | %2 |\n\n"
                u"```python\ntotal_%1 = sum(row.amount for row in ledger if row.store == %1 "
                u"and row.checked and not row.returned)\n```\n\n"_qs.arg(n)
                    .arg(n * 731);
    }
    return text;
}

QList<QRect> framesOf(const TranscriptMarkdown& message) {
    QList<QRect> frames;
    for (qsizetype i = 0; i < message.blocks().size(); ++i)
        frames.append(message.blockFrame(i));
    return frames;
}

qsizetype builtViews(const TranscriptMarkdown& message) {
    return std::count_if(message.blockViews().begin(), message.blockViews().end(),
                         [](const QWidget* view) { return view != nullptr; });
}

} // namespace

// A long answer builds views only for the blocks near the visible part of its window, builds them
// where it is scrolled to and lets go of those far away. Blocks measured without a view, and
// code blocks and tables whose view was let go, take the room they take when every block has its
// view, also after the width changed.
TEST(TranscriptMarkdown, BuildsViewsOnlyForTheBlocksNearTheVisiblePart) {
    const QList<TranscriptBlock> blocks = TranscriptBlock::parse(manySections(40));
    ASSERT_EQ(blocks.size(), 160);
    ASSERT_EQ(blocks.at(2).kind, TranscriptBlock::Kind::table);
    ASSERT_EQ(blocks.at(3).kind, TranscriptBlock::Kind::code);
    auto host = window({700, 300});
    TranscriptMarkdown message({}, host.get());
    message.setBlocks(blocks);
    message.setGeometry(0, 0, 640, message.heightForWidth(640));
    message.show();
    ChatViewFixture::settle();
    EXPECT_NE(message.blockViews().first(), nullptr);
    EXPECT_EQ(message.blockViews().last(), nullptr);
    EXPECT_LT(builtViews(message), 60);
    // What measures blocks without a view is never shown.
    for (QWidget* child : message.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            EXPECT_TRUE(message.blockViews().contains(child)) << child->metaObject()->className();
        }
    }

    // Scrolled through, the message moving up inside its window.
    const auto scrollTo = [&](int y) {
        message.move(0, -y);
        message.settle();
        ChatViewFixture::settle();
    };
    for (int y = 0; y < message.height(); y += 250)
        scrollTo(y);
    EXPECT_EQ(message.blockViews().first(), nullptr);
    EXPECT_NE(message.blockViews().last(), nullptr);
    EXPECT_LT(builtViews(message), 60);
    // Every block in sight has its view, showing its block where it belongs.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QRect frame = message.blockFrame(i);
        if (!frame.translated(message.pos()).intersects(host->rect()))
            continue;
        QWidget* view = message.blockViews().at(i);
        ASSERT_TRUE(view && view->isVisible()) << i;
        EXPECT_EQ(view->geometry(), frame) << i;
        if (auto* text = qobject_cast<TranscriptText*>(view)) {
            EXPECT_EQ(text->source(), blocks.at(i).text);
        }
    }

    // Narrower: paragraphs wrap anew and code blocks need their sideways bar.
    message.setGeometry(0, -message.height() / 2, 420, message.heightForWidth(420));
    message.settle();
    ChatViewFixture::settle();
    auto tall = window({700, 24000});
    for (const int width : {420, 640}) {
        if (width == 640) {
            message.setGeometry(0, 0, 640, message.heightForWidth(640));
            message.settle();
        }
        TranscriptMarkdown whole({}, tall.get());
        whole.setBlocks(blocks);
        whole.setGeometry(0, 0, width, whole.heightForWidth(width));
        whole.show();
        ChatViewFixture::settle();
        ASSERT_EQ(builtViews(whole), blocks.size()) << "a window tall enough for every block";
        EXPECT_EQ(framesOf(message), framesOf(whole)) << width;
        EXPECT_EQ(message.heightForWidth(width), whole.heightForWidth(width)) << width;
    }
}
