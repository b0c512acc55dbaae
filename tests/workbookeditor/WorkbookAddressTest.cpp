/*
 * Checks the address code against fixed tables in both directions: column numbers to letters and
 * back, and typed text to either an Address or a refusal text.
 */
#include "WorkbookAddress.h"

#include <gtest/gtest.h>

#include <QString>

using namespace WorkbookAddress;

TEST(WorkbookAddressTest, ColumnNamesAreBijectiveBase26) {
    // The rows sit where a letter carries: 26 is Z and 27 is AA, 702 = 26 * 26 + 26 is ZZ and 703
    // is AAA. Numbers below 1 give the empty name, so the way back is checked from 1 on.
    const struct {
        qint64 number;
        const char* name;
    } cases[] = {{0, ""},    {-1, ""},    {1, "A"},     {26, "Z"},
                 {27, "AA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& c : cases) {
        EXPECT_EQ(columnName(c.number), QString::fromLatin1(c.name)) << c.number;
        if (c.number >= 1) {
            EXPECT_EQ(columnNumber(QString::fromLatin1(c.name)), c.number) << c.name;
        }
    }
}

TEST(WorkbookAddressTest, TypedAddressesAreReadOrRefused) {
    const QString malformed = QStringLiteral("请输入 A1 格式的单元格地址。");
    const QString outside = QStringLiteral("单元格超出工作表范围。");
    // Row 0 and row 1048577 count as malformed, but XFE1, one column past XFD, has the right form
    // and gets the range refusal instead.
    const struct {
        const char* typed;
        qint64 row;
        qint64 column;
        const char* name;
        QString refusal;
    } cases[] = {
        {" b7 ", 7, 2, "B7", {}},       {"XFD1048576", 1048576, 16384, "XFD1048576", {}},
        {"\tz1\n", 1, 26, "Z1", {}},    {"A01", 1, 1, "A1", {}},
        {"A0", 0, 0, "", malformed},    {"A1048577", 0, 0, "", malformed},
        {"AAAA1", 0, 0, "", malformed}, {"1", 0, 0, "", malformed},
        {"A", 0, 0, "", malformed},     {"A1B", 0, 0, "", malformed},
        {"$A$1", 0, 0, "", malformed},  {"A-1", 0, 0, "", malformed},
        {"A+1", 0, 0, "", malformed},   {"A99999999999999999999", 0, 0, "", malformed},
        {"", 0, 0, "", malformed},      {"XFE1", 0, 0, "", outside},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(QString::fromUtf8(c.typed));
        if (c.refusal.isEmpty()) {
            // The result is a variant: asserting the alternative first keeps std::get from
            // throwing on a wrong one.
            ASSERT_TRUE(std::holds_alternative<Address>(parsed)) << c.typed;
            const auto& address = std::get<Address>(parsed);
            EXPECT_EQ(address.position, (Position{c.row, c.column})) << c.typed;
            EXPECT_EQ(address.name, QString::fromLatin1(c.name)) << c.typed;
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << c.typed;
            EXPECT_EQ(std::get<QString>(parsed), c.refusal) << c.typed;
        }
    }
}
