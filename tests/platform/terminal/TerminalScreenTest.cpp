/*
 * Feeds byte streams to a TerminalScreen and checks the rows, cells and cursor that result, then
 * sends key presses the other way and checks the bytes that come out. Text and modes stay in a
 * screen from one feed to the next, so each test builds its own. Key presses go through
 * TerminalKeys::translate first, and the screen then encodes them by its current modes. Several
 * streams are ones libvterm mishandles when left to itself, so those tests also check that text
 * after them still lands where it should.
 */
#include "TerminalKeys.h"
#include "TerminalScreen.h"

#include <gtest/gtest.h>

#include <Qt>

#include <string>

namespace {

void feed(TerminalScreen& screen, const std::string& bytes) {
    screen.feed(bytes.data(), bytes.size());
}

// The bytes one key press sends, in the terminal's current modes.
std::string sent(TerminalScreen& screen, int key, int modifiers, const QString& text) {
    std::string bytes;
    screen.setOutput([&](const char* data, std::size_t length) { bytes.append(data, length); });
    const TerminalKeyPress press = TerminalKeys::translate(key, modifiers, text);
    // A press can carry a named key, characters or neither; a lone Shift must send nothing.
    if (press.key)
        screen.key(*press.key, press.modifiers);
    for (const char32_t c : press.characters)
        screen.character(c, press.modifiers);
    // The callback refers to the local string, so it must be gone before this returns, or later
    // output of the screen would be appended to a dead object.
    screen.setOutput(nullptr);
    return bytes;
}

} // namespace

TEST(TerminalScreen, RowsReadBackAsText) {
    TerminalScreen screen(4, 20);
    // Cursor positions in the stream count from 1 and in the API from 0: 4;3 is row 3, column 2,
    // and the three letters of "end" leave the cursor at column 5. The skipped cells before "end"
    // read back as spaces, while blanks after a row's text are dropped.
    feed(screen, "first\r\n\xe2\x80\xba Ask \xe4\xb8\xad\r\n\x1b[4;3Hend");
    EXPECT_EQ(screen.visibleRows(),
              QStringList({QStringLiteral("first"), QStringLiteral("› Ask 中"), QString(),
                           QStringLiteral("  end")}));
    EXPECT_EQ(screen.cursor().row, 3);
    EXPECT_EQ(screen.cursor().column, 5);
}

TEST(TerminalScreen, CellsCarryColoursAndWidths) {
    TerminalScreen screen(2, 10);
    screen.setDefaultColours(0x111111, 0xeeeeee);
    // One cell for each style: a plain at column 0, b with direct and palette colours at 1, c
    // reversed at 2. The wide character takes columns 3 and 4, which puts the bold, underlined d
    // at 5.
    feed(screen, "a\x1b[38;2;1;2;3;48;5;196mb\x1b[0;7mc\x1b[0m\xe4\xb8\xad\x1b[1;4md");
    const TerminalCell plain = screen.cell(0, 0);
    EXPECT_EQ(plain.text, QStringLiteral("a"));
    EXPECT_EQ(plain.foreground, 0x111111u);
    EXPECT_EQ(plain.background, 0xeeeeeeu);
    EXPECT_TRUE(plain.defaultBackground);

    const TerminalCell coloured = screen.cell(0, 1);
    EXPECT_EQ(coloured.foreground, 0x010203u);
    // Cube entries start at 16 and count 36 per red step: 196 = 16 + 5 * 36, full red with no
    // green or blue.
    EXPECT_EQ(coloured.background, 0xff0000u); // 256-colour cube entry 196
    EXPECT_FALSE(coloured.defaultBackground);

    // Reversing swaps the two default colours, so the background drawn is no longer the default
    // one.
    const TerminalCell reversed = screen.cell(0, 2);
    EXPECT_EQ(reversed.foreground, 0xeeeeeeu);
    EXPECT_EQ(reversed.background, 0x111111u);
    EXPECT_FALSE(reversed.defaultBackground);

    EXPECT_EQ(screen.cell(0, 3).text, QStringLiteral("中"));
    EXPECT_EQ(screen.cell(0, 3).width, 2);
    // The right half of a wide character is a cell of its own with width 0.
    EXPECT_EQ(screen.cell(0, 4).width, 0);

    const TerminalCell styled = screen.cell(0, 5);
    EXPECT_TRUE(styled.bold);
    EXPECT_TRUE(styled.underline);
    EXPECT_FALSE(styled.italic);
    // Outside the screen: a blank cell, not a read past its end.
    EXPECT_TRUE(screen.cell(5, 50).text.isEmpty());
}

// Programs do write such sequences (a colour list built in a loop): the screen takes them and
// goes on, with the first sixteen parameters in force.
TEST(TerminalScreen, TakesSequencesWithManyParameters) {
    for (const char separator : {';', ':'}) {
        TerminalScreen screen(4, 20);
        std::string sequence = "\x1b[1";
        // Makes 41 parameters, all 1, so the text is bold whichever of them are kept. The private
        // mode list fed after it has 18.
        for (int i = 0; i < 40; ++i)
            sequence += std::string(1, separator) + "1";
        feed(screen, sequence + "mbold\x1b[?1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;2004h");
        // No part of either long sequence may spill onto the screen as text.
        EXPECT_EQ(screen.visibleRows().first(), QStringLiteral("bold"));
        EXPECT_TRUE(screen.cell(0, 0).bold) << separator;
    }
}

// A repeat (CSI b) before anything was printed made libvterm loop for ever.
TEST(TerminalScreen, ARepeatBeforeAnyTextRepeatsNothingVisible) {
    // The repeat comes first of all, after a lone combining mark, after a line feed and without a
    // count, and after a mark cut off from its x by a carriage return. In the last case "ok"
    // overwrites the x.
    for (const std::string first :
         {"\x1b[5b", "\xcc\x81\x1b[5b", "\n\x1b[b", "x\r\xcc\x81\x1b[5b"}) {
        TerminalScreen screen(3, 10);
        feed(screen, first + "ok");
        // The line feed puts "ok" on the second row, so the rows are joined and trimmed before
        // comparing.
        EXPECT_EQ(screen.visibleRows().join(QString()).trimmed(), QStringLiteral("ok"))
            << ::testing::PrintToString(first);
    }
    TerminalScreen fresh(2, 4);
    EXPECT_EQ(fresh.visibleRows(), QStringList({QString(), QString()}));
    EXPECT_EQ(fresh.cursor().row, 0);
    EXPECT_EQ(fresh.cursor().column, 0);
}

// libvterm took a C1 control written in UTF-8 for a character of width -1, also with controls and
// sequences between its two bytes: in insert mode the next character moved memory from before the
// row, and the program crashed.
TEST(TerminalScreen, PrintsNothingForC1ControlsWrittenInUtf8) {
    for (const std::string stream :
         {"\x1b[4h\xc2\x88t",
          "\x1b[4hab\r\xc2\x80\xc2\x9f"
          "c",
          "x\xc2\x85y\xc2\xa9", "\x1b[4h\xc2\x1b[1m\r\x88t", "\x1b[4h\xc2\x10\xff\xff\x88t",
          "\x1b[4h\xc2\x10\x1b[4h\xc2\x10\x88\x88t"}) {
        TerminalScreen screen(2, 10);
        feed(screen, stream);
        // Feeding single bytes splits each control between its two bytes, so the state kept across
        // feeds must give the same screen as one whole feed.
        TerminalScreen bytewise(2, 10);
        for (const char b : stream)
            bytewise.feed(&b, 1);
        EXPECT_EQ(screen.visibleRows(), bytewise.visibleRows()) << ::testing::PrintToString(stream);
        EXPECT_EQ(screen.cursor().column, bytewise.cursor().column);
    }
    TerminalScreen screen(2, 10);
    // In insert mode, with the cursor back at column 0 and both controls dropped, c pushes "ab" to
    // the right and the cursor moves on by one.
    feed(screen, "\x1b[4hab\r\xc2\x80\xc2\x9f"
                 "c");
    EXPECT_EQ(screen.rowText(0), QStringLiteral("cab"));
    EXPECT_EQ(screen.cursor().column, 1);
    // Insert mode is off now: z replaces c and © replaces a, which leaves the b.
    feed(screen, "\x1b[4l\r\xc2\x85z\xc2\xa9");
    EXPECT_EQ(screen.rowText(0), QStringLiteral("z©b"));
}

TEST(TerminalScreen, AlternateScreenGivesTheFirstBack) {
    TerminalScreen screen(3, 10);
    feed(screen, "shell");
    // Switches to the alternate screen, clears it and writes from the top left corner; none of
    // that may touch the first screen.
    feed(screen, "\x1b[?1049h\x1b[2J\x1b[Hfull");
    EXPECT_EQ(screen.rowText(0), QStringLiteral("full"));
    feed(screen, "\x1b[?1049l");
    EXPECT_EQ(screen.rowText(0), QStringLiteral("shell"));
}

TEST(TerminalKeys, PressesSendWhatProgramsExpect) {
    struct Case {
        int key;
        int modifiers;
        QString text;
        std::string bytes;
    };
    // Ctrl with an arrow adds modifier 5, which is 1 plus 4 for Ctrl. Alt puts an escape before
    // the character, and Backspace sends 0x7f although its text is \b.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), "\r"},
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, QString(), "\x1b[Z"},
        {Qt::Key_Backtab, Qt::NoModifier, QString(), "\x1b[Z"},
        {Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "\x1b"},
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), "\x7f"},
        {Qt::Key_Up, Qt::NoModifier, QString(), "\x1b[A"},
        {Qt::Key_Left, Qt::ControlModifier, QString(), "\x1b[1;5D"},
        {Qt::Key_Delete, Qt::NoModifier, QString(), "\x1b[3~"},
        {Qt::Key_PageDown, Qt::NoModifier, QString(), "\x1b[6~"},
        {Qt::Key_F1, Qt::NoModifier, QString(), "\x1bOP"},
        {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},
        {Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x04"), "\x04"},
        {Qt::Key_X, Qt::AltModifier, QStringLiteral("x"), "\x1bx"},
        {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
        {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"), "\xe4\xb8\xad"},
        {Qt::Key_Shift, Qt::ShiftModifier, QString(), ""},
    };
    TerminalScreen screen(4, 20);
    for (const Case& c : cases)
        EXPECT_EQ(sent(screen, c.key, c.modifiers, c.text), c.bytes) << c.text.toStdString();
}

TEST(TerminalKeys, CursorKeysFollowTheApplicationMode) {
    TerminalScreen screen(4, 20);
    // In application mode an unmodified arrow key starts with ESC O instead of ESC [.
    feed(screen, "\x1b[?1h");
    EXPECT_EQ(sent(screen, Qt::Key_Up, Qt::NoModifier, QString()), "\x1bOA");
}
