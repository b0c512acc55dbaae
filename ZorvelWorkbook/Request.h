#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One request to the helper. The application always sends all thirteen members; a member that
// is absent or null leaves its field empty.
struct Request {
    std::string operation;
    std::string path;
    std::string output;
    std::string previous;
    std::string sheet;
    std::string cell;
    std::string value;
    std::string kind;
    std::string range;
    std::string group;
    std::string measure;
    int64_t row = 0;
    int64_t column = 0;
};

// The most standard input may hold; nothing beyond it is read.
constexpr size_t kRequestLimit = 2u << 20;

// Decodes the first JSON value of `input`. Member names match without regard to ASCII case;
// an unknown member, a value of the wrong type (a fraction or an out-of-range number for "row"
// and "column" among them), malformed JSON and a top-level value that is neither an object nor
// null all fail.
std::optional<Request> decodeRequest(std::string_view input);
