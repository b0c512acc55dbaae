#include "TerminalStreamReader.h"

#include <gtest/gtest.h>

#include <vterm.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool trackedOn(const std::string& stream) {
    TerminalStreamReader tracker;
    tracker.feed(stream.data(), stream.size());
    return tracker.on();
}

// libvterm keeps the same mode inside; asking it to start a paste writes the start mark only when
// the mode is on. Used here as the reference the tracker must agree with.
struct ReferenceTerminal {
    VTerm* vterm = vterm_new(24, 80);
    std::string captured;

    ReferenceTerminal() {
        vterm_set_utf8(vterm, 1);
        vterm_output_set_callback(
            vterm,
            [](const char* bytes, size_t length, void* user) {
                static_cast<ReferenceTerminal*>(user)->captured.append(bytes, length);
            },
            this);
        vterm_screen_reset(vterm_obtain_screen(vterm), 1);
    }
    ~ReferenceTerminal() { vterm_free(vterm); }
    void feed(const std::string& bytes) { vterm_input_write(vterm, bytes.data(), bytes.size()); }
    bool pasteModeOn() {
        captured.clear();
        vterm_keyboard_start_paste(vterm);
        return !captured.empty();
    }
};

} // namespace

TEST(TerminalStreamReader, FollowsTheModeSwitches) {
    struct Case {
        const char* stream;
        bool on;
    };
    const Case cases[] = {
        {"", false},
        {"\x1b[?2004h", true},
        {"\x1b[?2004h\x1b[?2004l", false},
        {"\x1b[?1049;2004h", true}, // libvterm itself heeds only the first mode of a list
        {"\x1b[?2004;1049h\x1b[?25;2004l", false},
        {"\x1b[2004h", false},   // an ANSI mode, not the private one
        {"\x1b[?2004$h", false}, // an intermediate makes it another sequence
        {"\x1b[>2004h", false},
        {"\x1b[?20040h", false},
        {"\x1b[?99999999999999999999992004h", false}, // no overflow into 2004
        {"\x1b[?2004h\x1b"
         "c",
         false},                      // a full reset
        {"\x1b[?2004h\x1b[!p", true}, // a soft reset keeps it
        {"\x1b([?2004h", true},       // libvterm drops intermediates before the bracket
        {"\x1b[?20\x18"
         "04h",
         false},                           // CAN abandons the sequence
        {"\x1b[?20\r\n04h", true},         // other controls act inside it
        {"\x1b]0;title\x1b[?2004h", true}, // an escape ends a string and begins anew
        {"\x1b]0;\x1b[?2004h\x07", true},
        {"?2004h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackedOn(c.stream), c.on) << c.stream;
}

TEST(TerminalStreamReader, ReadsASequenceSplitAtEveryByte) {
    const std::string stream = "text\x1b[?1;2004hmore";
    TerminalStreamReader tracker;
    for (const char c : stream)
        tracker.feed(&c, 1);
    EXPECT_TRUE(tracker.on());
}

// Random streams of the bytes that matter, fed in random pieces, with the mode compared after
// every piece. Lists of modes are left out: there libvterm differs on purpose (see above).
TEST(TerminalStreamReader, AgreesWithLibvtermOnRandomStreams) {
    const std::vector<std::string> tokens = {
        "\x1b[?2004h", "\x1b[?2004l", "\x1b", "[",        "?",           "2004",
        "200",         "4",           "0",    "h",        "l",           "c",
        "!",           "p",           "$",    ">",        "=",           "(",
        "B",           "]",           "P",    "\\",       "a",           " ",
        "\x18",        "\x1a",        "\x07", "\r",       "\n",          std::string(1, '\0'),
        "\x7f",        "\x80",        "\x9b", "\xc3\xa9", "\xe2\x80\xba"};
    std::mt19937 random(20261217);
    int onAtEnd = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string stream;
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            stream += tokens[random() % tokens.size()];
        ReferenceTerminal reference;
        TerminalStreamReader tracker;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 5, stream.size() - at);
            const std::string part = stream.substr(at, piece);
            reference.feed(part);
            tracker.feed(part.data(), part.size());
            at += piece;
            ASSERT_EQ(tracker.on(), reference.pasteModeOn())
                << "after " << at << " bytes of " << ::testing::PrintToString(stream);
        }
        onAtEnd += tracker.on() ? 1 : 0;
    }
    // The streams must reach both states often enough to say something.
    EXPECT_GT(onAtEnd, 2000);
    EXPECT_LT(onAtEnd, 18000);
}

namespace {

std::string parameters(int count, char separator) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? std::string(1, separator) : std::string()) + std::to_string(i + 1);
    return text;
}

// A stream and what the reader passes on of it.
struct KeptCase {
    std::string stream;
    std::string kept;
};

// The same must be passed on whether the stream arrives whole or byte by byte.
void expectKept(const KeptCase& c) {
    TerminalStreamReader whole;
    std::string kept;
    whole.feed(c.stream.data(), c.stream.size(), &kept);
    EXPECT_EQ(kept, c.kept) << ::testing::PrintToString(c.stream);

    TerminalStreamReader bytewise;
    std::string keptBytewise;
    for (const char b : c.stream)
        bytewise.feed(&b, 1, &keptBytewise);
    EXPECT_EQ(keptBytewise, c.kept) << ::testing::PrintToString(c.stream);
}

} // namespace

// libvterm 0.1.4 writes past its parameter array on a sequence of more than 16 parameters and
// crashes; it is given the first 16 only, whatever the pieces the sequence arrives in.
TEST(TerminalStreamReader, KeepsSequencesWithinSixteenParameters) {
    const KeptCase cases[] = {
        {"\x1b[" + parameters(16, ';') + "m", "\x1b[" + parameters(16, ';') + "m"},
        {"\x1b[" + parameters(17, ';') + "mx", "\x1b[" + parameters(16, ';') + "mx"},
        {"\x1b[" + parameters(40, ';') + "m", "\x1b[" + parameters(16, ';') + "m"},
        {"\x1b[" + parameters(20, ':') + "m", "\x1b[" + parameters(16, ':') + "m"},
        {"\x1b[?" + parameters(20, ';') + "h", "\x1b[?" + parameters(16, ';') + "h"},
        {"\x1b[" + std::string(30, ';') + "H", "\x1b[" + std::string(15, ';') + "H"},
        {"\x1b'[" + parameters(17, ';') + "m", "\x1b'[" + parameters(16, ';') + "m"},
        // A new sequence counts afresh; text between them is all kept.
        {"\x1b[" + parameters(18, ';') + "m;;;\x1b[1;2m",
         "\x1b[" + parameters(16, ';') + "m;;;\x1b[1;2m"},
        // An escape inside abandons the sequence: the rest is plain text again.
        {"\x1b[" + parameters(16, ';') +
             "\x1b"
             "7;1;2",
         "\x1b[" + parameters(16, ';') +
             "\x1b"
             "7;1;2"},
    };
    for (const KeptCase& c : cases)
        expectKept(c);
}

// libvterm 0.1.4 loops for ever on a repeat with no character of cells before it, and writes past
// the row repeating a wide one: such a repeat gets a final byte libvterm ignores, in whatever
// pieces it comes.
TEST(TerminalStreamReader, PassesARepeatOnlyRightAfterACharacter) {
    struct Case {
        std::string stream;
        bool repeated;
    };
    const Case cases[] = {
        {"x\x1b[3b", true},
        {"\xc3\xa9\x1b[3b", true},
        {"x\xe4\xb8\xad\x1b[41b", false}, // a wide character: put across the row's end
        {"\x1b[3b", false},
        {"\x1b[b", false},
        {"\x1b([5b", false},
        {"x\r\xcc\x81\x1b[5b", false},          // a combining mark away from its base
        {"x\x1b[3G\xe2\x80\x8b\x1b[5b", false}, // a zero-width space
        {"x\r\xe1\x85\xa0\x1b[5b", false},      // a Hangul medial jamo
        {"x\n\x1b[5b", false},
        {"x\x1b[1mx\x1b[5b", true},
        {"x\xe4\xb8\x1b[5b", false}, // an unfinished character
        // What a string holds is not printed, and an escape inside it begins the sequence.
        {"\x1b]9\x1b[b", false},
        {"\x1b]0;title\x1b[3b", false},
        {"\x1bP1$r0m\x1b[3b", false},
        {"\x1b]0;title\x07\x1b[3b", false},
        {"\x1b]0;title\x07x\x1b[3b", true},
        {"\x1b]0;title\x1b\\x\x1b[3b", true},
        {"\x1b)]\\\x1b[b", false}, // strings begin after intermediates too
        {"\x1b#]5\x1b[b", false},
        {"\x1b(Pab\x1b[3b", false},
        {"\x1b(Bx\x1b[3b", true}, // a character set designation is no string
    };
    for (const Case& c : cases) {
        for (const bool bytewise : {false, true}) {
            TerminalStreamReader reader;
            std::string kept;
            if (bytewise) {
                for (const char b : c.stream)
                    reader.feed(&b, 1, &kept);
            } else {
                reader.feed(c.stream.data(), c.stream.size(), &kept);
            }
            std::string expected = c.stream;
            if (!c.repeated)
                expected.back() = '~';
            EXPECT_EQ(kept, expected) << ::testing::PrintToString(c.stream) << bytewise;
        }
    }
}

// libvterm 0.1.4 prints a C1 control written in UTF-8 as a character of width -1 and, in insert
// mode, crashes on the next character: among text such a control is left out, whatever the
// pieces, and every other use of its lead byte passes as it was.
TEST(TerminalStreamReader, LeavesOutC1ControlsWrittenInUtf8) {
    const KeptCase cases[] = {
        {"\x1b[4h\xc2\x88t", "\x1b[4ht"},
        {"a\xc2\x80\xc2\x9f"
         "b",
         "ab"},
        {"\xc3\xa9\xc2\x85\xc2\xa0\xc2\xbf", "\xc3\xa9\xc2\xa0\xc2\xbf"}, // é, NEL, NBSP, ¿
        {"\xc2"
         "a",
         "\xc2"
         "a"},                              // an unfinished one
        {"\xc2\xc2\x88x", "\xef\xbf\xbdx"}, // the first lead, cut short, is shown as U+FFFD
        {"\xe4\xb8\xc2\x88x", "\xe4\xb8x"},
        {"\xc2", ""}, // held until the next byte of text comes
        // libvterm reads text as one stream, whatever comes between two of its bytes.
        {"\xc2\x10\x88t", "\x10t"},
        {"\xc2\r\x1b[1m\x1b]0;x\x07\x1b"
         "c\x18\x7f\x88t",
         "\r\x1b[1m\x1b]0;x\x07\x1b"
         "c\x18\x7ft"},
        {"\xc2\x1bP\x88\x1b\\\x88t", "\x1bP\x88\x1b\\t"},
        {"\xc2\x1b[\x88\x88t", "\x1b[\x88t"},
        {"\xc2\x1b[1m\xa9", "\x1b[1m\xc2\xa9"},
        // 0xfe and 0xff leave libvterm still waiting for the lead's next byte.
        {"\xc2\xff\x88t", "\xfft"},
        {"\xc2\xfe\x10\xff\xa9", "\xfe\x10\xff\xc2\xa9"},
        // A lead cut short by another is U+FFFD, as libvterm shows it.
        {"\xc2\xc2\x88t", "\xef\xbf\xbdt"},
        {"\xc2\x10\xc2\xa9", "\x10\xef\xbf\xbd\xc2\xa9"},
        // Not text: inside a sequence or a string the bytes are libvterm's to read.
        {"\x1b[1\xc2\x88t", "\x1b[1\xc2\x88t"},
        {"\x1b]0;\xc2\x88\x07", "\x1b]0;\xc2\x88\x07"},
        {"\x1b\xc2\x88", "\x1b\xc2\x88"},
    };
    for (const KeptCase& c : cases)
        expectKept(c);
}
