/*
 * Checks a terminal widget from the outside, through what it paints, the grid size it picks, the
 * text it offers to assistive tools and what its child process receives. Two tests write bytes
 * straight into the screen, so they need no process and read the result at once. The last one runs
 * a real shell, whose output arrives through the event loop, so it polls snapshots with a time
 * limit.
 */
#include "TerminalView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

namespace {

void feed(TerminalView& view, const QByteArray& bytes) {
    view.terminal().screen().feed(bytes.constData(), std::size_t(bytes.size()));
}

// The cell rectangle is used as image coordinates, which matches only while one widget unit is one
// image pixel.
QColor centreOf(TerminalView& view, const QImage& image, int row, int column) {
    const QRect cell = view.cellRect(row, column);
    return image.pixelColor(cell.center());
}

} // namespace

TEST(TerminalView, PaintsCellsInTheProgramsColours) {
    TerminalView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    palette.setColor(QPalette::Text, QColor(20, 20, 20));
    view.setPalette(palette);
    view.resize(400, 200);
    // Each run is two spaces, so no glyph covers the sampled centre and only the background
    // counts: columns 0-1 direct colour, 2-3 reverse video, 4-5 indexed colour. The resets between
    // them keep one attribute from leaking into the next.
    feed(view, "\x1b[48;2;200;10;10m  \x1b[0m\x1b[7m  \x1b[0m\x1b[48;5;21m  ");
    const QImage image = view.grab().toImage();
    EXPECT_EQ(centreOf(view, image, 0, 0), QColor(200, 10, 10));
    EXPECT_EQ(centreOf(view, image, 0, 2), QColor(20, 20, 20)); // reverse video
    // Entries from 16 on form a 6x6x6 colour cube: 21 - 16 = 5 is red 0, green 0, blue 5, which is
    // full blue.
    EXPECT_EQ(centreOf(view, image, 0, 4), QColor(0, 0, 255));  // 256-colour entry 21
    EXPECT_EQ(centreOf(view, image, 3, 30), QColor(250, 250, 250));
}

TEST(TerminalView, FollowsItsSizeWithRowsAndColumns) {
    TerminalView view;
    // The 3 spare pixels are less than a cell and must be rounded away, not give a 51st column or
    // 13th row.
    view.resize(view.cellRect(0, 0).width() * 50 + 3, view.cellRect(0, 0).height() * 12 + 3);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.terminal().screen().columns(), 50);
    EXPECT_EQ(view.terminal().screen().rows(), 12);
}

TEST(TerminalView, OffersTheVisibleRowsAsAccessibleText) {
    TerminalView view;
    view.resize(view.cellRect(0, 0).width() * 20, view.cellRect(0, 0).height() * 3);
    view.show();
    QCoreApplication::processEvents();
    feed(view, "first row\r\nsecond");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Terminal);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, -1), QStringLiteral("first row\nsecond\n"));
    // Nine characters, a newline, six characters and a newline make 17; the last newline leads to
    // the empty third row. The second row therefore starts at offset 10 and ends before 16.
    EXPECT_EQ(text->characterCount(), 17);
    EXPECT_EQ(text->cursorPosition(), 16); // after "second"
    EXPECT_EQ(text->text(10, 16), QStringLiteral("second"));
}

TEST(TerminalView, InputMethodTextAndKeysReachTheProgram) {
    TerminalView view;
    view.show();
    // Echo goes off before "ready" is printed, so once that row shows, typed text can appear only
    // through the "got:" line. The last read keeps the shell alive while the rows are checked.
    view.terminal().start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("stty -echo; echo ready; read l; echo \"got:$l\"; read x")},
        {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LANG=C.UTF-8")}, QDir::tempPath());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.terminal().snapshot().rows.contains(QStringLiteral("ready")); }, 5000));
    // Text still being composed must stay in the widget. Were it sent too, the row would read
    // "got:zhong中文", and the whole-row comparison below would fail.
    QInputMethodEvent composing(QStringLiteral("zhong"), {});
    QCoreApplication::sendEvent(&view, &composing);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("中文"));
    QCoreApplication::sendEvent(&view, &committed);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view.terminal().snapshot().rows.contains(QStringLiteral("got:中文")); }, 5000))
        << view.terminal().snapshot().rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());
}
