#include "PasteModeTracker.h"

#include <gtest/gtest.h>

#include <vterm.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool trackedOn(const std::string& stream) {
    PasteModeTracker tracker;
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

TEST(PasteModeTracker, FollowsTheModeSwitches) {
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

TEST(PasteModeTracker, ReadsASequenceSplitAtEveryByte) {
    const std::string stream = "text\x1b[?1;2004hmore";
    PasteModeTracker tracker;
    for (const char c : stream)
        tracker.feed(&c, 1);
    EXPECT_TRUE(tracker.on());
}

// Random streams of the bytes that matter, fed in random pieces, with the mode compared after
// every piece. Lists of modes are left out: there libvterm differs on purpose (see above).
TEST(PasteModeTracker, AgreesWithLibvtermOnRandomStreams) {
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
        PasteModeTracker tracker;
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
