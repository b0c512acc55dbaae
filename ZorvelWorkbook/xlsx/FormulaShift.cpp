/*
 * Rewrites a formula's text in one pass from left to right, moving the relative parts of its
 * references and copying the rest. At each token start shiftFormula tries a cell, then a column
 * range, then a row range. readColumn and readRow parse into a Part, shiftPart moves it and checks
 * the sheet's bounds, and columnText and rowText print it again. A failed attempt leaves the
 * position alone, so the next form starts at the same character.
 */
#include "xlsx/FormulaShift.h"

#include "xlsx/CellRef.h"

namespace xlsx {
namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Bytes from 0x80 up count, so a UTF-8 name is not cut in the middle; where char is signed, the
// comparison would fail without the cast.
bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// One column or row of a reference: its number from 1, and the index just past its last character.
// Meaningful only after a read returned true.
struct Part {
    bool absolute = false;
    int64_t value = 0;
    size_t end = 0;
};

// "$AB" at pos: column letters.
bool readColumn(std::string_view f, size_t pos, Part& part) {
    part.absolute = pos < f.size() && f[pos] == '$';
    size_t i = pos + (part.absolute ? 1 : 0);
    std::string letters;
    // A fourth letter is taken only to reject the run: "ABCD1" is a name, not a cell.
    while (i < f.size() && isLetter(f[i]) && letters.size() < 4)
        letters.push_back(upper(f[i++]));
    if (letters.empty() || letters.size() > 3 || (i < f.size() && isLetter(f[i])))
        return false;
    part.value = columnNumber(letters);
    part.end = i;
    return part.value != 0;
}

bool readRow(std::string_view f, size_t pos, Part& part) {
    part.absolute = pos < f.size() && f[pos] == '$';
    size_t i = pos + (part.absolute ? 1 : 0);
    int64_t value = 0;
    size_t digits = 0;
    while (i < f.size() && isDigit(f[i]) && digits < 8) {
        value = value * 10 + (f[i++] - '0');
        ++digits;
    }
    if (digits == 0 || digits > 7 || (i < f.size() && isDigit(f[i])) || value < 1 ||
        value > kMaxRows)
        return false;
    part.value = value;
    part.end = i;
    return true;
}

// Rejects a match that is only the front of something longer, such as the function "LOG10(" or the
// name "A1_x".
bool endsToken(std::string_view f, size_t i) {
    return i >= f.size() || !(isNameChar(f[i]) || f[i] == '(' || f[i] == '$');
}

bool shiftPart(Part& part, int64_t delta, int64_t limit) {
    if (part.absolute)
        return true;
    part.value += delta;
    return part.value >= 1 && part.value <= limit;
}

std::string columnText(const Part& p) {
    return (p.absolute ? "$" : "") + columnName(p.value);
}
std::string rowText(const Part& p) {
    return (p.absolute ? "$" : "") + std::to_string(p.value);
}

} // namespace

// `start` must index a quote inside the text. For "a""b" with its quotes, the doubled pair is
// skipped and the result is 6. An unclosed run ends at the text's end, so the caller still
// advances.
size_t quotedEnd(std::string_view text, size_t start) {
    const char quote = text[start];
    size_t j = start + 1;
    while (j < text.size()) {
        if (text[j] == quote) {
            if (j + 1 < text.size() && text[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return text.size();
}

std::string shiftFormula(std::string_view f, int64_t rows, int64_t columns) {
    std::string out;
    out.reserve(f.size() + 8);
    size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            // A text literal, or a quoted sheet name whose reference after "!" is handled on
            // the next round; both double their quote inside.
            const size_t j = quotedEnd(f, i);
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == '[') {
            // Structured references and external workbook indexes.
            int depth = 0;
            // Brackets nest, as in Table1[[#All],[A1]], so only the one that brings the depth back
            // to zero ends the run.
            size_t j = i;
            for (; j < f.size(); ++j) {
                if (f[j] == '[')
                    ++depth;
                else if (f[j] == ']' && --depth == 0)
                    break;
            }
            j = std::min(j + 1, f.size());
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        // A leading "_" is copied alone further down; this look back then keeps the "A1" of "_A1"
        // from being taken for a cell.
        const bool tokenStart = i == 0 || !(isNameChar(f[i - 1]) || f[i - 1] == '$');
        if (tokenStart && (c == '$' || isLetter(c) || isDigit(c))) {
            Part column;
            Part row;
            // A1 or A1:B2 (each corner handled on its own round).
            if (readColumn(f, i, column) && readRow(f, column.end, row) && endsToken(f, row.end)) {
                if (shiftPart(column, columns, kMaxColumns) && shiftPart(row, rows, kMaxRows))
                    out += columnText(column) + rowText(row);
                else
                    out += "#REF!";
                i = row.end;
                continue;
            }
            // Whole columns "A:C" and whole rows "1:3".
            Part first;
            Part second;
            if (readColumn(f, i, first) && first.end < f.size() && f[first.end] == ':' &&
                readColumn(f, first.end + 1, second) && endsToken(f, second.end)) {
                // Only the column delta applies: "A:C" moved by one column reads "B:D". If either
                // end leaves the sheet, one "#REF!" replaces the whole range.
                if (shiftPart(first, columns, kMaxColumns) &&
                    shiftPart(second, columns, kMaxColumns))
                    out += columnText(first) + ":" + columnText(second);
                else
                    out += "#REF!";
                i = second.end;
                continue;
            }
            if (readRow(f, i, first) && first.end < f.size() && f[first.end] == ':' &&
                readRow(f, first.end + 1, second) && endsToken(f, second.end)) {
                if (shiftPart(first, rows, kMaxRows) && shiftPart(second, rows, kMaxRows))
                    out += rowText(first) + ":" + rowText(second);
                else
                    out += "#REF!";
                i = second.end;
                continue;
            }
            // Any other name or number: copy it whole so that its tail is not read as a reference.
            size_t j = i;
            // In "Sheet1!A1" this copies "Sheet1", "!" follows by itself, and "A1" then starts a
            // token of its own.
            while (j < f.size() && (isNameChar(f[j]) || f[j] == '$'))
                ++j;
            if (j == i)
                j = i + 1;
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

} // namespace xlsx
