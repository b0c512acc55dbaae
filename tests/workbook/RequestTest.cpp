/*
 * Checks the two ends of the helper: how request text becomes fields and how a response becomes
 * one line of JSON. Decoding and encoding are called directly where a result can be inspected. The
 * helper process is started where its answer, exit status or input limit matters. A request that
 * cannot be decoded is answered with a fixed error line.
 */
#include "Process.h"
#include "Request.h"
#include "Response.h"
#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

using namespace wbtest;

namespace {

// The complete output including the newline, so comparing against it also shows that nothing else
// was printed.
const char* const kUnreadable = "{\"error\":\"无法读取工作簿操作。\"}\n";

// One row of the decoding table; the name is printed when the row fails.
struct DecodeCase {
    const char* name;
    std::string input;
    bool decodes;
};

TEST(WorkbookRequest, DecodingTable) {
    const std::string all13 = fullRequest({}).dump();
    // Inserted before the closing brace, which leaves valid JSON with one member too many.
    std::string fourteen = all13;
    fourteen.insert(fourteen.size() - 1, ",\"extra\":\"x\"");
    // Names match in any case but must otherwise be known. Row and column take integer notation
    // alone, so 1.0 is refused although its value is whole, and 9223372036854775808 is one above
    // the 64-bit limit. What follows the first complete value is ignored.
    const std::vector<DecodeCase> cases = {
        {"empty input", "", false},
        {"only white space", "  \n\t", false},
        {"an array", "[]", false},
        {"a string", "\"read\"", false},
        {"a number", "42", false},
        {"a boolean", "true", false},
        {"malformed", "{\"operation\":", false},
        {"all thirteen members", all13, true},
        {"a fourteenth member", fourteen, false},
        {"PATH in capitals", "{\"PATH\":\"/a.xlsx\",\"Operation\":\"read\"}", true},
        {"a member that differs by more than case", "{\"paths\":\"/a.xlsx\"}", false},
        {"row as a fraction", "{\"row\":1.5}", false},
        {"row written with a point", "{\"row\":1.0}", false},
        {"row as a string", "{\"row\":\"1\"}", false},
        {"row too large for 64 bits", "{\"row\":9223372036854775808}", false},
        {"row huge", "{\"row\":1e400}", false},
        {"row at the 64-bit limit", "{\"row\":9223372036854775807}", true},
        {"row negative", "{\"column\":-5}", true},
        {"a text member given a number", "{\"sheet\":5}", false},
        {"a text member given an object", "{\"sheet\":{}}", false},
        {"null members leave fields empty", "{\"sheet\":null,\"row\":null}", true},
        {"top-level null", "null", true},
        {"two objects in a row", "{\"operation\":\"read\"}{\"operation\":\"edit\"}", true},
        {"a trailing value after the object", "{\"operation\":\"read\"} 17 garbage", true},
        {"invalid UTF-8 inside a string", std::string("{\"sheet\":\"\xff\"}"), false},
    };
    for (const DecodeCase& c : cases)
        EXPECT_EQ(decodeRequest(c.input).has_value(), c.decodes) << c.name;
}

TEST(WorkbookRequest, FieldsAreFilledWhateverTheMemberCase) {
    // Each member has a different value, so a field filled from the wrong member would show up.
    const auto r = decodeRequest(
        "{\"Operation\":\"edit\",\"PATH\":\"/w.xlsx\",\"oUtPuT\":\"/"
        "o.xlsx\",\"Row\":7,\"COLUMN\":-3,"
        "\"value\":\"v\",\"Kind\":\"text\",\"cell\":\"B2\",\"sheet\":\"S\",\"range\":\"A1:B2\","
        "\"group\":\"A\",\"measure\":\"B\",\"previous\":\"/p.xlsx\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->operation, "edit");
    EXPECT_EQ(r->path, "/w.xlsx");
    EXPECT_EQ(r->output, "/o.xlsx");
    EXPECT_EQ(r->row, 7);
    EXPECT_EQ(r->column, -3);
    EXPECT_EQ(r->previous, "/p.xlsx");
    EXPECT_EQ(r->measure, "B");
}

TEST(WorkbookRequest, OnlyTheFirstOfTwoObjectsIsPerformed) {
    const auto r = decodeRequest("{\"operation\":\"read\"}{\"operation\":\"edit\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->operation, "read");
}

TEST(WorkbookRequest, EmptyInputAnswersTheDecodeErrorWithStatusZero) {
    // An undecodable request is still an answered one: the error travels in the output, and the
    // exit status stays zero.
    const RunResult result = runHelper("");
    EXPECT_EQ(result.output, kUnreadable);
    EXPECT_EQ(result.status, 0);
}

TEST(WorkbookRequest, ArrayAndFourteenthMemberAnswerTheDecodeError) {
    EXPECT_EQ(runHelper("[]").output, kUnreadable);
    // fullRequest has thirteen members, so one addition makes fourteen. The path is filled in,
    // which leaves the extra member as the reason for the refusal.
    Json fourteen = fullRequest({{"path", "/x.xlsx"}});
    fourteen["extra"] = 1;
    EXPECT_EQ(runHelper(fourteen.dump()).output, kUnreadable);
}

TEST(WorkbookRequest, InputBeyondTwoMebibytesIsNeverRead) {
    // A value needing 2 MiB + 1 byte cannot be decoded; one that fits is, even with more input
    // waiting behind it.
    const std::string head = "{\"operation\":\"read\",\"value\":\"";
    const std::string tail = "\"}";
    // Padded so that the closing brace is the last byte within the limit. One more byte of
    // padding, as in tooLong below, pushes that brace out of reach and leaves an unfinished
    // object.
    std::string fits = head + std::string(kRequestLimit - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(fits.size(), kRequestLimit);
    // Some other error is expected here, since no path is given; what matters is that the request
    // was decoded.
    EXPECT_NE(runHelper(fits + std::string(1u << 20, ' ')).output, kUnreadable);
    std::string tooLong =
        head + std::string(kRequestLimit - head.size() - tail.size() + 1, 'a') + tail;
    EXPECT_EQ(runHelper(tooLong).output, kUnreadable);
}

TEST(WorkbookRequest, TopLevelNullIsARequestWithEveryFieldEmpty) {
    // Null decodes, so the complaint is about the empty path and not about unreadable input.
    EXPECT_EQ(runHelper("null").output, "{\"error\":\"请选择 .xlsx 工作簿。\"}\n");
}

TEST(WorkbookResponse, MembersInOrderEmptyOnesLeftOut) {
    // The result is set before the sheet but written after it: the order is the encoder's own. A
    // total of zero counts as empty and is left out.
    Response r;
    r.result = "文本已保存";
    r.sheet = "S";
    r.total = 0;
    EXPECT_EQ(encodeResponse(r), "{\"sheet\":\"S\",\"result\":\"文本已保存\"}\n");
    Response page;
    page.sheets = {"A"};
    page.sheet = "A";
    page.columns = {"A"};
    // Cells follow a different rule from the response: an empty formula is dropped, but an empty
    // editable text is written out.
    page.rows = {{Cell{"1", "", "1", "number"}, Cell{"2", "A1+1", "", "text"}}};
    EXPECT_EQ(encodeResponse(page),
              "{\"sheets\":[\"A\"],\"sheet\":\"A\",\"columns\":[\"A\"],\"rows\":[[{\"value\":\"1\","
              "\"editable\":\"1\",\"kind\":\"number\"},{\"value\":\"2\",\"formula\":\"A1+1\","
              "\"editable\":\"\",\"kind\":\"text\"}]]}\n");
    Response diff;
    diff.changes = {{"S", "B3", "5", "6"}};
    diff.total = 1;
    EXPECT_EQ(encodeResponse(diff),
              "{\"changes\":[{\"sheet\":\"S\",\"cell\":\"B3\",\"before\":\"5\",\"after\":\"6\"}],"
              "\"total\":1}\n");
    EXPECT_EQ(encodeResponse(Response{}), "{}\n");
}

TEST(WorkbookResponse, MarkupAndLineSeparatorsAreEscapedAndBadUtf8Replaced) {
    Response r;
    // The last byte is not valid UTF-8 on its own. It must become the replacement character rather
    // than make encoding fail.
    r.error = std::string("<b>&\u2028\u2029") + "\xff";
    const std::string line = encodeResponse(r);
    EXPECT_EQ(line, "{\"error\":\"\\u003cb\\u003e\\u0026\\u2028\\u2029\xEF\xBF\xBD\"}\n");
    EXPECT_EQ(Json::parse(line).at("error").get<std::string>(), "<b>&\u2028\u2029\uFFFD");
}

TEST(WorkbookResponse, ProcessTurnsEveryFailureIntoOneErrorMember) {
    // A relative path is refused, and the response then carries the error without any sheets.
    const Response r = process("{\"operation\":\"read\",\"path\":\"relative.xlsx\"}");
    EXPECT_EQ(r.error, "请选择 .xlsx 工作簿。");
    EXPECT_TRUE(r.sheets.empty());
}

} // namespace
