/*
 * Parses the JSON text of one request and copies its members into a Request. The top level is
 * checked first; then each member goes to the reader that matches its field's type. The readers
 * report a mismatch through their return value, and the first failure fails the whole decode, so a
 * caller gets either a complete Request or nothing.
 */
#include "Request.h"

#include "xlsx/CaseFold.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <sstream>

namespace {

using Json = nlohmann::ordered_json;

bool readText(const Json& value, std::string& field) {
    if (value.is_null()) {
        field.clear();
        return true;
    }
    if (!value.is_string())
        return false;
    field = value.get<std::string>();
    return true;
}

// The parser keeps non-negative integers as unsigned, and is_number_integer() is true for those as
// well, so the unsigned branch has to come first to do its range check. For example,
// 9223372036854775808 fits uint64_t but is one above the int64_t maximum, and is refused rather
// than wrapped to a negative number.
bool readInteger(const Json& value, int64_t& field) {
    if (value.is_null()) {
        field = 0;
        return true;
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        field = static_cast<int64_t>(n);
        return true;
    }
    if (value.is_number_integer()) {
        field = value.get<int64_t>();
        return true;
    }
    // Fractions, and integers too large for 64 bits (which the parser keeps as floating point).
    return false;
}

} // namespace

std::optional<Request> decodeRequest(std::string_view input) {
    Json json;
    try {
        // Reading from a stream decodes one value and leaves whatever follows it unread.
        std::istringstream stream{std::string(input)};
        stream >> json;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    Request request;
    // A bare null counts as a request with no members: empty strings, row 0 and column 0.
    if (json.is_null())
        return request;
    if (!json.is_object())
        return std::nullopt;
    // Members are visited in document order, so of two names that differ only in case, such as
    // "Path" and "path", the later one sets the field.
    for (const auto& [name, value] : json.items()) {
        const std::string key = xlsx::asciiLower(name);
        // Stays false when no name below matches, which is how an unknown member is rejected.
        bool ok = false;
        if (key == "operation")
            ok = readText(value, request.operation);
        else if (key == "path")
            ok = readText(value, request.path);
        else if (key == "output")
            ok = readText(value, request.output);
        else if (key == "previous")
            ok = readText(value, request.previous);
        else if (key == "sheet")
            ok = readText(value, request.sheet);
        else if (key == "cell")
            ok = readText(value, request.cell);
        else if (key == "value")
            ok = readText(value, request.value);
        else if (key == "kind")
            ok = readText(value, request.kind);
        else if (key == "range")
            ok = readText(value, request.range);
        else if (key == "group")
            ok = readText(value, request.group);
        else if (key == "measure")
            ok = readText(value, request.measure);
        else if (key == "row")
            ok = readInteger(value, request.row);
        else if (key == "column")
            ok = readInteger(value, request.column);
        if (!ok)
            return std::nullopt;
    }
    return request;
}
