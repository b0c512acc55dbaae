#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One cell of a page.
struct Cell {
    std::string value;    // as the workbook displays it
    std::string formula;  // as stored; left out of the JSON when empty
    std::string editable; // the raw stored value
    std::string kind;     // "number" or "text"
};

// One difference between two workbook versions.
struct Change {
    std::string sheet;
    std::string cell;
    std::string before;
    std::string after;
};

struct Response {
    std::string error;
    std::vector<std::string> sheets;
    std::string sheet;
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
    std::string result;
    std::vector<Change> changes;
    int64_t total = 0;
};

// One compact JSON line (ending in a line feed) with the members in their fixed order and the
// empty ones left out. "<", ">", "&", U+2028 and U+2029 are escaped inside strings so the line
// is safe wherever it is embedded; invalid UTF-8 becomes U+FFFD.
std::string encodeResponse(const Response& response);
