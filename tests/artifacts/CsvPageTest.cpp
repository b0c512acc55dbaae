/*
 * Feeds byte arrays to CsvPage::read() and compares the rows and fields that come back. The first
 * test states exact pages for small inputs and then checks where a page of default size ends. The
 * second passes its own limits and checks just the size of the page, on scrambled bytes.
 */
#include "CsvPage.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Page = QList<QStringList>;

TEST(CsvPage, ReadsQuotedFieldsLineEndsAndStopsAtThePageEdges) {
    struct Case {
        const char* name;
        QByteArray bytes;
        Page page;
    };
    const QList<Case> cases = {
        {"empty", "", {}},
        {"bom and last line without break",
         "\xEF\xBB\xBF"
         "a,b\nc",
         {{"a", "b"}, {"c"}}},
        {"crlf and lone cr", "a\r\nb\rc\n", {{"a"}, {"b"}, {"c"}}},
        {"quoted comma, quote and break",
         "\"x,y\",\"say \"\"hi\"\"\",\"1\n2\"\n",
         {{"x,y", "say \"hi\"", "1\n2"}}},
        {"empty fields kept", ",,\n", {{"", "", ""}}},
        {"unclosed quote runs to the end", "\"abc\ndef", {{"abc\ndef"}}},
        {"text after a closing quote", "\"a\"b,c\n", {{"ab", "c"}}},
        {"chinese", "名称,数量\n苹果,3\n", {{"名称", "数量"}, {"苹果", "3"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvPage::read(c.bytes), c.page) << c.name;

    // Each number is followed by a comma, so the line holds 21 fields, the last one empty; the
    // page keeps 16 of them, 0 to 15. Of the 100 lines in tall it keeps 40, ending with 39.
    QByteArray wide;
    for (int i = 0; i < 20; ++i)
        wide += QByteArray::number(i) + ',';
    wide += '\n';
    QByteArray tall;
    for (int i = 0; i < 100; ++i)
        tall += QByteArray::number(i) + '\n';
    const Page widePage = CsvPage::read(wide);
    ASSERT_EQ(widePage.size(), 1);
    EXPECT_EQ(widePage[0].size(), 16);
    EXPECT_EQ(widePage[0].last(), QStringLiteral("15"));
    const Page tallPage = CsvPage::read(tall);
    ASSERT_EQ(tallPage.size(), 40);
    EXPECT_EQ(tallPage.last(), QStringList{QStringLiteral("39")});
}

TEST(CsvPage, AnyBytesGiveAPageWithinItsBounds) {
    // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    const char alphabet[] = {',', '"', '\n', '\r', 'a', '\xE4', '\xBD', '\xA0', '\0', '\xFF'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int length = int(random() % 200);
        for (int i = 0; i < length; ++i)
            bytes += alphabet[random() % sizeof(alphabet)];
        const Page page = CsvPage::read(bytes, 5, 3);
        ASSERT_LE(page.size(), 5);
        for (const QStringList& row : page)
            ASSERT_LE(row.size(), 3);
    }
}

} // namespace
