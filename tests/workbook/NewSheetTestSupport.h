#pragma once

#include "WorkbookTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace wbtest {

inline constexpr const char* kRangeFormatMessage = "数据范围使用 A1:B10 格式，第一行是列名。";
inline constexpr const char* kRectangleMessage =
    "请选择包含表头和数据的有效矩形范围，最多 64 列、10,000 行。";

// Sheet data for makeBook: an inline-string cell, a number cell (with a style index), a row.
std::string textCell(const std::string& ref, const std::string& value);
std::string numberCell(const std::string& ref, const std::string& value, int style = 0);
std::string sheetRow(int row, const std::string& cells);

// Runs operations that add a sheet, each into a fresh output file in a temporary folder.
class NewSheetTest : public ::testing::Test {
protected:
    std::string book(const Book& b, const std::string& name = "source.xlsx");
    // A request with `fields` whose output is the next fresh file, kept in `last`.
    Json operate(const Json& fields);
    bool lastExists() const;

    TempDir dir;
    std::string last;
    int outputs = 0;
};

// The parts an operation may change in place when it adds parts: the lists of content types
// and relationships and the workbook part that lists the sheets.
const std::set<std::string>& listingParts();

// Part names in `output` that `original` does not have.
std::vector<std::string> addedParts(const std::string& original, const std::string& output);

// Every part of `original` is still in `output`; each one outside listingParts() has the same
// bytes, and in the listing parts every element of the kinds that list things (sheets, content
// types, relationships, pivot caches) is still there with the same attributes.
void expectOriginalKept(const std::string& original, const std::string& output);

// xmllint accepts every part that `output` adds or changes, namespace prefixes
// included.
void expectNewPartsWellFormed(const std::string& original, const std::string& output);

} // namespace wbtest
