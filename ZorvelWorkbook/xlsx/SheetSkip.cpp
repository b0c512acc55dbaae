#include "xlsx/SheetReader.h"

#include "xlsx/XmlText.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Passing over the rows before a wanted one. Most of a large sheet lies before the rows a page
// or a range wants, so this runs at close to the speed of inflating: the bytes are searched in
// blocks for the few tags that matter, and the cells in between are never tokenized.

namespace xlsx {
namespace {

// Bytes after a tag's "<" that the search reads; a window never ends closer than this to the
// end of the look-ahead.
constexpr size_t kTagBytes = 3;
// A row this long is read token by token instead (the scanner holds 8 MiB at most).
constexpr size_t kLongestSkippedRow = 1u << 20;
// How much to ask the scanner for at a time.
constexpr size_t kWindow = 256u << 10;

// Tags the search passes over without a look: the cells' own "<c ", "<v>", a plain "<f>", and
// every end tag but that of the sheet data. Everything else starting with "<" is a candidate
// that the caller judges.
bool ordinaryTag(const char* p) {
    switch (p[1]) {
    case 'c':
        return p[2] == ' ';
    case 'v':
    case 'f':
        return p[2] == '>';
    case '/':
        return p[2] != 's';
    default:
        return false;
    }
}

// The offset of the first candidate "<" at or after `from` whose tag bytes lie inside `size`;
// `size` when there is none.
size_t findCandidate(const char* text, size_t from, size_t size) {
    if (size < kTagBytes)
        return size;
    const size_t limit = size - kTagBytes; // the last offset whose tag bytes are all inside
    size_t i = from;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i c = _mm_set1_epi8('c');
    const __m128i v = _mm_set1_epi8('v');
    const __m128i f = _mm_set1_epi8('f');
    const __m128i s = _mm_set1_epi8('s');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i gt = _mm_set1_epi8('>');
    for (; i + 16 <= limit + 1; i += 16) {
        const auto load = [&](size_t k) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + k));
        };
        const __m128i b0 = load(0), b1 = load(1), b2 = load(2);
        const __m128i open = _mm_cmpeq_epi8(b0, lt);
        const __m128i cell = _mm_and_si128(_mm_cmpeq_epi8(b1, c), _mm_cmpeq_epi8(b2, space));
        const __m128i bare = _mm_and_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b1, v), _mm_cmpeq_epi8(b1, f)), _mm_cmpeq_epi8(b2, gt));
        const __m128i end = _mm_andnot_si128(_mm_cmpeq_epi8(b2, s), _mm_cmpeq_epi8(b1, slash));
        const __m128i ordinary = _mm_or_si128(_mm_or_si128(cell, bare), end);
        const int mask = _mm_movemask_epi8(_mm_andnot_si128(ordinary, open));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i <= limit) {
        const void* lt = std::memchr(text + i, '<', limit + 1 - i);
        if (lt == nullptr)
            return size;
        i = static_cast<size_t>(static_cast<const char*>(lt) - text);
        if (!ordinaryTag(text + i))
            return i;
        ++i;
    }
    return size;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool endsName(char c) {
    return isSpace(c) || c == '>' || c == '/';
}

// The offset just past the ">" that ends the tag starting at `from`, looking past quoted
// attribute values (which may hold ">"); npos when the view ends first.
size_t tagEnd(std::string_view view, size_t from) {
    size_t i = from + 1;
    for (;;) {
        const size_t close = view.find('>', i);
        if (close == std::string_view::npos)
            return close;
        size_t quote = i;
        while (quote < close && view[quote] != '"' && view[quote] != '\'')
            ++quote;
        if (quote == close)
            return close + 1;
        const size_t endQuote = view.find(view[quote], quote + 1);
        if (endQuote == std::string_view::npos)
            return endQuote;
        i = endQuote + 1;
    }
}

std::string_view tagName(std::string_view tag) {
    const size_t from = tag[1] == '/' ? 2 : 1;
    size_t end = from;
    while (end < tag.size() && !endsName(tag[end]))
        ++end;
    return tag.substr(from, end - from);
}

// The raw value of an attribute in a whole start tag ("<row r="5" spans="1:3">"), or nothing.
std::optional<std::string_view> attributeIn(std::string_view tag, std::string_view name) {
    // Spreadsheet programs write a row's number first.
    if (tag.size() > 8 && tag.substr(0, 8) == "<row r=\"" && name == "r") {
        const size_t close = tag.find('"', 8);
        if (close != std::string_view::npos)
            return tag.substr(8, close - 8);
    }
    size_t i = 1;
    while (i < tag.size() && !endsName(tag[i]))
        ++i;
    for (;;) {
        while (i < tag.size() && isSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] == '>' || tag[i] == '/')
            return std::nullopt;
        const size_t nameStart = i;
        while (i < tag.size() && tag[i] != '=' && !isSpace(tag[i]))
            ++i;
        const std::string_view attribute = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '='))
            ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            return std::nullopt;
        const size_t close = tag.find(tag[i], i + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        if (attribute == name)
            return tag.substr(i + 1, close - i - 1);
        i = close + 1;
    }
}

} // namespace

void SheetReader::skipRowsBefore(int64_t first) {
    // Everything before `keep` is passed over: whole rows and the text between them, and the
    // row that starts at `keep` once its number is known. The scanner is left at `keep`, so that
    // whatever needs a closer look (the first wanted row, a row holding the master of a shared
    // formula, a comment, the end of the sheet data, anything unexpected) is read by the token
    // reader from a clean start. A row's end tag is not looked for: the next row's start, or the
    // end of the sheet data, ends it.
    size_t keep = 0;
    size_t at = 0;
    bool inRow = false;
    int64_t rowBefore = lastRow_; // the row number before the row at `keep`
    std::string_view view = scanner_.lookahead(kWindow);
    // Passes over what is done and reads on; false when nothing more comes.
    const auto extend = [&]() {
        if (at - keep > kLongestSkippedRow)
            return false;
        scanner_.skipAhead(keep);
        const size_t left = view.size() - keep;
        at -= keep;
        keep = 0;
        view = scanner_.lookahead(left + kWindow);
        return view.size() > left;
    };
    // Leaves the scanner at `keep`; the row there, if any, is read again.
    const auto stop = [&]() {
        if (inRow)
            lastRow_ = rowBefore;
        scanner_.skipAhead(keep);
    };
    for (;;) {
        const size_t hit = findCandidate(view.data(), at, view.size());
        if (hit == view.size()) {
            if (view.size() >= kTagBytes)
                at = std::max(at, view.size() - kTagBytes + 1);
            if (!extend())
                return stop();
            continue;
        }
        const size_t end = tagEnd(view, hit);
        if (end == std::string_view::npos) {
            at = hit;
            if (!extend())
                return stop();
            continue;
        }
        const std::string_view tag = view.substr(hit, end - hit);
        at = end;
        if (tag[1] == '!' || tag[1] == '?')
            return stop();
        const std::string_view name = tagName(tag);
        if (tag[1] == '/') {
            if (name == "sheetData")
                return stop(); // the token reader reads the last row, and checks that it ends
            continue;
        }
        if (name.find(':') != std::string_view::npos)
            return stop();
        if (name == "f") {
            // A shared formula's master is remembered for the cells that follow it.
            if (tag.find("ref") != std::string_view::npos &&
                tag.find("shared") != std::string_view::npos)
                return stop();
            continue;
        }
        if (name != "row")
            continue;
        // The row before, if one was open, has ended.
        inRow = false;
        keep = hit;
        const std::optional<std::string_view> r = attributeIn(tag, "r");
        const int64_t number = r ? parseInteger(*r) : lastRow_ + 1;
        if (number >= first || number < 1 || number > kMaxRows)
            return stop();
        rowBefore = lastRow_;
        lastRow_ = number;
        inRow = true;
    }
}

} // namespace xlsx
