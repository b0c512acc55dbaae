/*
 * Checks ServerEvent::decode against ReferenceDecoder on generated JSON, then against hand-written
 * texts for the cases the generator does not write. EventWriter builds a payload by mutual
 * recursion: object() picks keys, value() picks what goes under each, and the pieces are appended
 * to one shared buffer. Each payload is decoded three ways, by the reference, by the plain call
 * and by the call that carries state from earlier events, and the three must agree on refusal as
 * well as on content.
 */
#include "ReferenceDecoder.h"
#include "ServerEvent.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// Writes random well-formed events: every listed key at random with a value of a random kind
// (often the right one), unknown keys with nested values, random blanks between tokens, strings
// with escapes, Chinese text and characters beyond the basic plane, numbers in every JSON form.
class EventWriter {
public:
    // The seed alone fixes the sequence of events, so a failing payload comes up again on the next
    // run.
    explicit EventWriter(quint32 seed) : m_random(seed) {}

    // Blanks may stand before and after the whole event: object() writes the leading ones, the
    // last space() the trailing ones.
    QByteArray event() {
        m_out.clear();
        object({"type", "delta", "text", "refusal", "item_id", "output_index", "content_index",
                "item", "response"},
               0);
        space();
        return m_out;
    }

private:
    int below(int n) { return int(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Each blank is followed by another with a chance of 15 in 100, so most gaps stay empty and
    // runs of any length can occur.
    void space() {
        static const char blanks[] = {' ', '\t', '\n', '\r'};
        while (chance(15))
            m_out += blanks[below(4)];
    }

    void string() {
        // Doubled backslashes put the escape itself into the JSON. The surrogate pair is one
        // piece, so half a pair is never written and the string stays well formed however the
        // pieces are joined.
        static const char* const pieces[] = {
            "a",       "Hello", " ",       "你好", "😀",   "\\n",     "\\\"",    "\\\\",
            "\\/",     "\\t",   "\\b",     "\\f",  "\\r", "\\u00e9", "\\u4F60", "\\ud83d\\ude00",
            "\\u0000", "é",     "\xc2\xa0"};
        m_out += '"';
        const int count = below(5);
        for (int i = 0; i < count; ++i)
            m_out += pieces[below(int(std::size(pieces)))];
        m_out += '"';
    }

    void number() {
        static const char* const numbers[] = {"0",   "-0",     "1",    "2",    "17",    "1.0",
                                              "1.5", "-3",     "2e0",  "2E+1", "1e-2",  "0.25",
                                              "1e3", "123456", "1e16", "9e15", "-7.0e0"};
        m_out += numbers[below(int(std::size(numbers)))];
    }

    // Any value at all; nested values stop growing at some depth.
    void anyValue(int depth) {
        // From depth 4 on the draw is 0 to 4, which leaves out arrays and objects and so ends the
        // recursion. Strings hold two of the numbers and come up twice as often as each other
        // kind.
        switch (below(depth > 3 ? 5 : 7)) {
        case 0:
            string();
            break;
        case 1:
            number();
            break;
        case 2:
            m_out += "null";
            break;
        case 3:
            m_out += chance(50) ? "true" : "false";
            break;
        case 4:
            string();
            break;
        case 5:
            array([this, depth] { anyValue(depth + 1); });
            break;
        default:
            object({}, depth + 1);
        }
    }

    // Writes up to three elements. The caller's element function appends straight to m_out, so it
    // must write exactly one value for the commas to be right.
    template <typename Element> void array(Element element) {
        space();
        m_out += '[';
        const int count = below(4);
        for (int i = 0; i < count; ++i) {
            if (i)
                m_out += ',';
            space();
            element();
            space();
        }
        space();
        m_out += ']';
    }

    // An object with some of `known` keys (with values mostly of their own kind) and some others.
    void object(QList<const char*> known, int depth, const char* mustHave = "type") {
        // A known key is kept with a chance of 40 in 100. The mustHave key gets a draw of 97 first
        // and the 40 after it, so it is missing from fewer than 2 objects in 100, which still
        // tests events without a type.
        space();
        m_out += '{';
        QList<const char*> keys;
        for (const char* key : known) {
            if ((mustHave && QByteArray(key) == mustHave && chance(97)) || chance(40))
                keys.append(key);
        }
        const int extra = below(3);
        static const char* const others[] = {"sequence_number", "logprobs", "status", "role",
                                             "annotations",     "x\\u0079"};
        for (int i = 0; i < extra; ++i) {
            const char* other = others[below(int(std::size(others)))];
            // This compares pointers, not text. That is enough to keep keys unique, because the
            // extra names come from one table and none of them spells a known key.
            if (!keys.contains(other))
                keys.append(other);
        }
        // Shuffles the keys, so "type" may come after the fields it describes and the decoder
        // cannot rely on its place.
        for (qsizetype i = keys.size() - 1; i > 0; --i)
            keys.swapItemsAt(i, below(int(i + 1)));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                m_out += ',';
            space();
            m_out += '"';
            m_out += keys[i];
            m_out += '"';
            space();
            m_out += ':';
            space();
            value(QByteArray(keys[i]), depth);
            space();
        }
        m_out += '}';
    }

    // A value for `key`: usually of the kind the key expects, sometimes anything.
    void value(const QByteArray& key, int depth) {
        // Gives 8 values in 100 a random kind, so known fields also meet null, numbers or nested
        // values where they expect a string.
        if (chance(8) || depth > 4) {
            anyValue(depth + 1);
            return;
        }
        if (key == "type" && chance(50)) {
            // The stream's own types, and near misses of them.
            static const char* const types[] = {R"("response.output_text.delta")",
                                                R"("response.output_text.delt")",
                                                R"("response.output_text.deltaa")",
                                                R"("response.output_text.d\u0065lta")",
                                                R"("response.completed")",
                                                R"("message")",
                                                R"("output_text")",
                                                R"("refusal")",
                                                R"("Message")",
                                                R"("response.refusal.done")"};
            m_out += types[below(int(std::size(types)))];
        } else if (key == "type" || key == "delta" || key == "text" || key == "refusal" ||
                   key == "item_id" || key == "id") {
            string();
        } else if (key == "output_index" || key == "content_index") {
            number();
        } else if (key == "item") {
            item(depth + 1);
        } else if (key == "response") {
            // No key is favoured here, so "output" appears in about 40 of 100 responses.
            object({"output"}, depth + 1, nullptr);
        } else if (key == "output") {
            array([this, depth] { item(depth + 1); });
        } else if (key == "content") {
            array([this, depth] { object({"type", "text", "refusal"}, depth + 1); });
        } else {
            anyValue(depth + 1);
        }
    }

    void item(int depth) { object({"type", "id", "content"}, depth); }

    QRandomGenerator m_random;
    QByteArray m_out;
};

TEST(EventDecoderAgreement, AgreesWithQtsReaderOnRandomWellFormedEvents) {
    EventWriter writer(20261217);
    int accepted = 0;
    // Decoding with what the stream's earlier events left behind reads the same.
    ServerEvent::Recent recent;
    // One Recent serves the whole loop and is never reset, so each payload is decoded after
    // whatever the earlier ones left, refused ones included.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray payload = writer.event();
        const std::optional<ServerEvent> fast = ServerEvent::decode(payload);
        const std::optional<ServerEvent> reference = ReferenceDecoder::decode(payload);
        // Stops at the first disagreement and prints its payload. This must hold before both
        // results are dereferenced below.
        ASSERT_EQ(fast.has_value(), reference.has_value()) << payload.toStdString();
        ASSERT_EQ(ServerEvent::decode(payload, &recent), fast) << payload.toStdString();
        if (fast) {
            ++accepted;
            ASSERT_TRUE(*fast == *reference) << payload.toStdString();
        }
    }
    // Both outcomes must be well represented for the agreement to mean something.
    EXPECT_GT(accepted, 2000);
    // With the line above, this keeps accepted events between a tenth and nine tenths of the
    // 20000.
    EXPECT_LT(accepted, 18000);
}

TEST(EventDecoderAgreement, EscapesAndUnicodeReadAsQtReadsThem) {
    // The raw strings keep their backslashes, so the decoder sees the escapes, and the two
    // literals join into one payload. The same emoji appears escaped and as plain UTF-8, and both
    // must give the same text.
    const QByteArray payload =
        R"({"type":"t\u0079pe","delta":"\u4f60\u597D\ud83d\ude00 \"q\" \\ \/ )"
        R"(\b\f\n\r\t 😀 é","x\u0079":1})";
    const std::optional<ServerEvent> fast = ServerEvent::decode(payload);
    ASSERT_TRUE(fast);
    EXPECT_TRUE(*fast == *ReferenceDecoder::decode(payload));
    EXPECT_EQ(fast->delta, QStringLiteral("你好😀 \"q\" \\ / \b\f\n\r\t 😀 é"));
}

TEST(EventDecoderAgreement, EscapedKeysAreTheKeysTheyName) {
    const auto event = ServerEvent::decode(R"({"\u0074ype":"x","item\u005fid":"m"})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, QStringLiteral("x"));
    EXPECT_EQ(event->item_id, QStringLiteral("m"));
}

// Texts that are not JSON by the standard, some of which Qt's own reader lets through.
TEST(EventDecoderAgreement, RefusesWhatTheJsonGrammarRefuses) {
    // Two entries fit the grammar and must be refused all the same: 1e400 is beyond the range of a
    // double, and the last nests 600 arrays. The entry ending in a NUL passes its length, 12
    // characters plus the NUL, because a length taken from the C string would stop before it.
    const QByteArray refused[] = {
        QByteArray("{\"type\":\"a\x01\"}"),            // raw control character
        QByteArray("{\"type\":\"a\tb\"}"),             // raw tab
        QByteArray("{\"type\":\"\xff\"}"),             // not UTF-8
        QByteArray("{\"type\":\"\xc0\xaf\"}"),         // overlong form
        QByteArray("{\"type\":\"\xed\xa0\x80\"}"),     // encoded surrogate
        QByteArray("{\"type\":\"\xf4\x90\x80\x80\"}"), // beyond U+10FFFF
        QByteArray("{\"type\":\"\xe4\xbd\"}"),         // cut sequence
        QByteArray("\xef\xbb\xbf{\"type\":\"a\"}"),    // byte-order mark
        R"({"type":"\x"})",
        R"({"type":"\u12"})",
        R"({"type":"\u12G4"})",
        R"({"type":"a","n":1.})",
        R"({"type":"a","n":.5})",
        R"({"type":"a","n":01})",
        R"({"type":"a","n":+1})",
        R"({"type":"a","n":1e})",
        R"({"type":"a","n":-})",
        R"({"type":"a","n":1e400})",
        R"({"type":"a","n":NaN})",
        R"({"type":"a","n":Infinity})",
        R"({"type":"a","n":tru})",
        R"({"type":"a","n":nul})",
        R"({"type":"a",})",
        R"({"type":"a","n":[1,]})",
        R"({"type":"a","n":[1 2]})",
        R"({"type":"a" "n":1})",
        R"({'type':'a'})",
        R"({type:"a"})",
        R"({"type":"a"}})",
        R"({"type":"a"} {})",
        R"({"type":"a")",
        R"({"type":"a)",
        QByteArray("{\"type\":\"a\"}\0", 13),
        "{\"type\":\"a\",\"deep\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}",
    };
    // Shown as hex, since several payloads hold control characters or bytes that are not UTF-8.
    for (const QByteArray& payload : refused)
        EXPECT_FALSE(ServerEvent::decode(payload)) << payload.toHex().toStdString();
}

TEST(EventDecoderAgreement, AcceptsBlanksAroundEveryToken) {
    // EventWriter puts no blank inside an empty object, so "{ }" is tried here. The nested value
    // under the unknown key "n" must be passed over without disturbing output_index.
    const auto event = ServerEvent::decode(" \t\r\n{ \"type\" : \"a\" , \"output_index\" : 2 , "
                                           "\"n\" : [ 1 , { } , [ ] ] } \n");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->output_index, 2);
}

} // namespace
