/*
 * Builds the response as a JSON object, dumps it to one line and then replaces the characters that
 * matter to markup with escapes. The object type keeps insertion order, so the order of the
 * statements in encodeResponse is the order of the members in the output. Top-level members that
 * are empty or zero are not added, and a reader has to take their absence as that value.
 */
#include "Response.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The escapes are applied to the serialised text: these bytes can only stand inside strings,
// since the structure of the line is made of other characters.
std::string escapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9, so the third byte picks
            // the escape. The index skips two bytes here and the loop's own step passes the third.
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::string encodeResponse(const Response& r) {
    Json json = Json::object();
    if (!r.error.empty())
        json["error"] = r.error;
    if (!r.sheets.empty())
        json["sheets"] = r.sheets;
    if (!r.sheet.empty())
        json["sheet"] = r.sheet;
    if (!r.columns.empty())
        json["columns"] = r.columns;
    if (!r.rows.empty()) {
        Json rows = Json::array();
        for (const auto& row : r.rows) {
            Json cells = Json::array();
            for (const Cell& cell : row) {
                Json c = Json::object();
                c["value"] = cell.value;
                // Only the formula is optional within a cell; the other three members are written
                // even when empty.
                if (!cell.formula.empty())
                    c["formula"] = cell.formula;
                c["editable"] = cell.editable;
                c["kind"] = cell.kind;
                cells.push_back(std::move(c));
            }
            rows.push_back(std::move(cells));
        }
        json["rows"] = std::move(rows);
    }
    if (!r.result.empty())
        json["result"] = r.result;
    if (!r.changes.empty()) {
        // A braced list made up of name and value pairs becomes a JSON object, so each change is
        // an object and not an array of arrays.
        Json changes = Json::array();
        for (const Change& change : r.changes)
            changes.push_back(Json{{"sheet", change.sheet},
                                   {"cell", change.cell},
                                   {"before", change.before},
                                   {"after", change.after}});
        json["changes"] = std::move(changes);
    }
    if (r.total != 0)
        json["total"] = r.total;
    // Escaping has to follow the dump, which would double any backslash inserted earlier. The
    // replace handler keeps dump() from throwing on invalid UTF-8.
    return escapeMarkup(json.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}
