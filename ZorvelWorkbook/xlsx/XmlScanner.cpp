/*
 * Splits a part into XML tokens while holding only a sliding window of its bytes. next() picks
 * scanText() or scanMarkup() by the first unread byte, and both call fill() when a token runs past
 * the window. A stack of open element names checks nesting and a single root. Names, attribute
 * values, text and raw bytes are views into the buffer, so they hold only until the next call that
 * may refill it. Malformed input ends in an exception from fail().
 */
#include "xlsx/XmlScanner.h"

#include "xlsx/Error.h"
#include "xlsx/XmlText.h"

#include <algorithm>
#include <cstring>

namespace xlsx {
namespace {

// 256 KiB, the free space fill() makes sure of before each read; the buffer starts at twice that.
constexpr size_t kChunk = 256u << 10;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool onlySpace(std::string_view text) {
    for (char c : text)
        if (!isSpace(c))
            return false;
    return true;
}

} // namespace

XmlScanner::XmlScanner(ByteSource& source, std::string partName)
    : source_(source), partName_(std::move(partName)), buffer_(new char[2 * kChunk]),
      capacity_(2 * kChunk) {}

// Always throws, so code after a call can rely on the condition it checked. The text continues a
// sentence that begins with the part name.
void XmlScanner::fail(const std::string& what) const {
    throw Error("工作簿部件 " + partName_ + " " + what);
}

std::string_view XmlScanner::localName() const {
    const size_t colon = name_.find(':');
    return colon == std::string_view::npos ? name_ : name_.substr(colon + 1);
}

// Makes more bytes available, or returns false at the end of the source. Offsets from pos_ stay
// right across a call, but pointers and views into the buffer do not.
bool XmlScanner::fill() {
    if (eof_)
        return false;
    // Moving the unread bytes to the front reuses the space of finished tokens, so the buffer
    // grows only for long tokens.
    if (pos_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    // With the first 512 KiB buffer, this happens once more than 256 KiB is still unread.
    if (capacity_ - end_ < kChunk) {
        if (end_ > kMaxToken)
            fail("中有过长的 XML 标记或文本。");
        // Unread bytes need no zeroing: only what the source fills is ever looked at.
        std::unique_ptr<char[]> larger(new char[capacity_ * 2]);
        std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ *= 2;
    }
    const size_t got = source_.read(buffer_.get() + end_, capacity_ - end_);
    if (got == 0) {
        // Remembered so that the source is not read again after its end.
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

// A null pointer means the attribute is absent, which an empty value is not. The pointer leads
// into attributes_ and dies when the next token clears it.
const std::string_view* XmlScanner::rawAttribute(std::string_view qualifiedName) const {
    for (const Attribute& a : attributes_)
        if (a.name == qualifiedName)
            return &a.rawValue;
    return nullptr;
}

bool XmlScanner::hasAttribute(std::string_view qualifiedName) const {
    return rawAttribute(qualifiedName) != nullptr;
}

// Gives empty text for a missing attribute as well as an empty one; hasAttribute() tells them
// apart. The result is a copy, so it outlives the token.
std::string XmlScanner::attribute(std::string_view qualifiedName) const {
    const std::string_view* raw = rawAttribute(qualifiedName);
    if (raw == nullptr)
        return {};
    if (raw->find('&') == std::string_view::npos)
        return std::string(*raw);
    std::string out;
    if (!decodeEntities(*raw, out))
        fail("中有无法识别的字符实体。");
    return out;
}

void XmlScanner::appendText(std::string& out) const {
    // Entities have no meaning inside CDATA, so "&amp;" there stays five characters.
    if (cdata_ || textView_.find('&') == std::string_view::npos) {
        out.append(textView_);
        return;
    }
    // Decoded apart from `out`, so a failure leaves the caller's text as it was.
    std::string decoded;
    if (!decodeEntities(textView_, decoded))
        fail("中有无法识别的字符实体。");
    out += decoded;
}

std::string XmlScanner::text() const {
    std::string out;
    appendText(out);
    return out;
}

XmlScanner::Token XmlScanner::next() {
    // The second half of a self-closing element: <c/> gives a StartElement, then this EndElement.
    // Its raw bytes went out with the first token, so raw_ is empty and a copy made from raw bytes
    // doesn't repeat them.
    if (pendingEnd_) {
        pendingEnd_ = false;
        raw_ = {};
        return Token::EndElement;
    }
    selfClosing_ = false;
    cdata_ = false;
    attributes_.clear();
    if (available() == 0 && !fill()) {
        // The input may end only after a root element has been seen and closed.
        if (!stack_.empty() || !sawRoot_)
            fail("不是完整的 XML 文档。");
        raw_ = {};
        return Token::End;
    }
    if (atStart_) {
        // A source may return fewer bytes than asked for, so read on until the longest byte order
        // mark fits. This has to come before `bytes` is taken, since fill() can move the data.
        while (available() < 3 && fill()) {
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(data() + pos_);
        if (available() >= 2 &&
            ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
            fail("使用了不支持的 UTF-16 编码。");
        atStart_ = false;
        if (available() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            // The mark is passed on as a token of its own, so copying raw bytes loses nothing.
            raw_ = std::string_view(data() + pos_, 3);
            pos_ += 3;
            return Token::Other;
        }
    }
    return data()[pos_] == '<' ? scanMarkup() : scanText();
}

XmlScanner::Token XmlScanner::scanText() {
    // Counted from pos_, so it stays valid when fill() moves the data, and bytes already searched
    // are not searched again.
    size_t searched = 0;
    size_t length = 0;
    for (;;) {
        const char* from = data() + pos_ + searched;
        const void* lt = std::memchr(from, '<', available() - searched);
        if (lt != nullptr) {
            length = static_cast<size_t>(static_cast<const char*>(lt) - (data() + pos_));
            break;
        }
        searched = available();
        if (!fill()) {
            length = available();
            break;
        }
    }
    textView_ = raw_ = std::string_view(data() + pos_, length);
    pos_ += length;
    // Only white space may stand before or after the root element.
    if (stack_.empty() && !onlySpace(textView_))
        fail("的根元素外有文本。");
    return Token::Text;
}

XmlScanner::Token XmlScanner::scanMarkup() {
    // Nine bytes are enough to recognise "<![CDATA[", the longest opening tested below.
    while (available() < 9 && fill()) {
    }
    const std::string_view head(data() + pos_, std::min<size_t>(available(), 9));
    // Finds `terminator` after the token's start, refilling as needed; returns the offset of
    // the byte after it.
    auto findEnd = [this](std::string_view terminator, size_t from) -> size_t {
        for (;;) {
            const std::string_view window(data() + pos_, available());
            const size_t at = window.find(terminator, from);
            if (at != std::string_view::npos)
                return at + terminator.size();
            // Steps back far enough to find a terminator split between two reads: for "-->" and
            // 100 bytes the search resumes at 98, where "--" may already stand.
            from = available() >= terminator.size() ? available() - terminator.size() + 1 : 0;
            if (!fill())
                fail("不是完整的 XML 文档。");
        }
    };
    if (head.size() < 2)
        fail("不是完整的 XML 文档。");
    if (head[1] == '?') {
        const size_t end = findEnd("?>", 2);
        raw_ = std::string_view(data() + pos_, end);
        pos_ += end;
        return Token::Other;
    }
    if (head[1] == '!') {
        if (head.substr(0, 4) == "<!--") {
            const size_t end = findEnd("-->", 4);
            raw_ = std::string_view(data() + pos_, end);
            pos_ += end;
            return Token::Other;
        }
        if (head.substr(0, 9) == "<![CDATA[") {
            if (stack_.empty())
                fail("的根元素外有文本。");
            const size_t end = findEnd("]]>", 9);
            raw_ = std::string_view(data() + pos_, end);
            // Takes off the 9 bytes of the opening and the 3 of "]]>": <![CDATA[ab]]> has 14 bytes
            // and leaves 2.
            textView_ = raw_.substr(9, end - 12);
            cdata_ = true;
            pos_ += end;
            return Token::Text;
        }
        // A document type declaration can define entities that expand without bound; no
        // spreadsheet part needs one.
        fail("含有不允许的文档类型声明（DOCTYPE）。");
    }
    if (head[1] == '/') {
        const size_t end = findEnd(">", 2);
        raw_ = std::string_view(data() + pos_, end);
        // Without "</" and ">": "</row >" has 7 bytes, leaves "row " and is trimmed to "row".
        std::string_view name = raw_.substr(2, end - 3);
        while (!name.empty() && isSpace(name.back()))
            name.remove_suffix(1);
        // The names are compared with their prefixes, as they were written.
        if (stack_.empty() || stack_.back() != name)
            fail("的 XML 标记不匹配。");
        name_ = name;
        stack_.pop_back();
        pos_ += end;
        return Token::EndElement;
    }
    size_t tagEnd = 0;
    // Each retry parses the tag again from its start, because fill() may have moved the bytes its
    // views point to. Offset 1 skips the "<".
    while (!parseStartTag(1, tagEnd)) {
        if (!fill())
            fail("不是完整的 XML 文档。");
    }
    raw_ = std::string_view(data() + pos_, tagEnd);
    pos_ += tagEnd;
    if (stack_.empty()) {
        if (sawRoot_)
            fail("有多个根元素。");
        sawRoot_ = true;
    }
    if (selfClosing_) {
        // A self-closing element never goes on the stack; next() supplies its end instead.
        pendingEnd_ = true;
    } else {
        // The stack stores a copy, since name_ points into the buffer and the element may stay
        // open over many refills.
        stack_.emplace_back(name_);
    }
    return Token::StartElement;
}

// Peeks without consuming. The view may be shorter than `minimum` at the end of the source and
// longer elsewhere.
std::string_view XmlScanner::lookahead(size_t minimum) {
    while (available() < minimum && fill()) {
    }
    return std::string_view(data() + pos_, available());
}

// Moves past bytes without looking at them, so the open element stack is not updated; the count is
// cut to what is buffered.
void XmlScanner::skipAhead(size_t count) {
    pos_ += std::min(count, available());
    raw_ = {};
}

// Skips the rest of the innermost open element if no element named `local` starts in it. True
// means its end tag is consumed and no EndElement token will follow; false leaves the position
// alone, so next() can read on from there. `local` must not be empty, and the first plain end tag
// with the element's name is taken as its end.
bool XmlScanner::skipElementWithout(std::string_view local) {
    if (stack_.empty() || selfClosing_ || pendingEnd_)
        return false;
    const std::string& name = stack_.back();
    const size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(name).substr(0, colon + 1);
    // Rows are small: look no further than this before reading token by token instead.
    constexpr size_t kLookahead = 1u << 20;
    // One pass over the markup starts: each "<" is looked at once.
    size_t at = 0;
    for (;;) {
        const char* base = data() + pos_;
        const size_t size = available();
        const void* found = at < size ? std::memchr(base + at, '<', size - at) : nullptr;
        if (found == nullptr) {
            at = size;
            if (size > kLookahead || !fill())
                return false;
            continue;
        }
        at = static_cast<size_t>(static_cast<const char*>(found) - base);
        // Enough bytes after "<" to judge the tag: the longest test needs "</name>".
        const size_t need = 3 + name.size() + prefix.size() + local.size();
        if (size - at < need) {
            if (size > kLookahead || !fill())
                return false;
            continue;
        }
        const std::string_view tag(base + at + 1, size - at - 1);
        // Comments, CDATA and processing instructions may hold a "<" that starts no tag, so these
        // are left to next().
        if (tag[0] == '!' || tag[0] == '?')
            return false;
        // The first letters decide most tags before any comparison of names.
        if (tag[0] == '/') {
            if (tag[1] == name[0] && tag.substr(1, name.size()) == name &&
                tag[1 + name.size()] == '>') {
                // Moves past "</", the name and ">": with the tag at offset 40 and the name "row",
                // by 46 bytes.
                pos_ += at + name.size() + 3;
                stack_.pop_back();
                raw_ = {};
                return true;
            }
        } else if (tag[prefix.size()] == local[0] && tag.substr(0, prefix.size()) == prefix &&
                   tag.substr(prefix.size(), local.size()) == local) {
            // The name must end here, or a search for "c" would also stop at a longer name such as
            // "col".
            const char c = tag[prefix.size() + local.size()];
            if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
                return false;
        }
        ++at;
    }
}

// Parses "<name attr="value" ...>" from the token start; false when the buffer ends first.
bool XmlScanner::parseStartTag(size_t from, size_t& tagEnd) {
    // A retry after a refill starts over, so attributes from the earlier attempt must go.
    attributes_.clear();
    const char* const base = data() + pos_;
    const size_t size = available();
    size_t i = from;
    while (i < size && !isSpace(base[i]) && base[i] != '/' && base[i] != '>')
        ++i;
    // The name may continue in the next read, so a tag cut off here is not judged yet.
    if (i >= size)
        return false;
    if (i == from)
        fail("中有无效的 XML 标记。");
    // In <c r="A1"/> the name is the byte at 1, the value starts at 6 with 2 bytes, and tagEnd
    // becomes 11.
    name_ = std::string_view(base + from, i - from);
    for (;;) {
        const size_t beforeSpace = i;
        while (i < size && isSpace(base[i]))
            ++i;
        if (i >= size)
            return false;
        if (base[i] == '>') {
            tagEnd = i + 1;
            selfClosing_ = false;
            return true;
        }
        if (base[i] == '/') {
            if (i + 1 >= size)
                return false;
            if (base[i + 1] != '>')
                fail("中有无效的 XML 标记。");
            tagEnd = i + 2;
            selfClosing_ = true;
            return true;
        }
        // White space is required before each attribute, so a="1"b="2" is refused.
        if (i == beforeSpace)
            fail("中有无效的 XML 标记。");
        const size_t nameStart = i;
        while (i < size && base[i] != '=' && !isSpace(base[i]) && base[i] != '>' && base[i] != '/')
            ++i;
        const size_t nameEnd = i;
        while (i < size && isSpace(base[i]))
            ++i;
        if (i >= size)
            return false;
        if (base[i] != '=' || nameEnd == nameStart)
            fail("中有无效的 XML 属性。");
        ++i;
        while (i < size && isSpace(base[i]))
            ++i;
        if (i >= size)
            return false;
        const char quote = base[i];
        if (quote != '"' && quote != '\'')
            fail("中有无效的 XML 属性。");
        // Searching for the same quote lets the value hold ">" or the other quote without ending
        // the tag.
        const void* close = std::memchr(base + i + 1, quote, size - i - 1);
        if (close == nullptr)
            return false;
        const size_t valueEnd = static_cast<size_t>(static_cast<const char*>(close) - base);
        const std::string_view value(base + i + 1, valueEnd - i - 1);
        // XML allows "<" in an attribute value only as an entity.
        if (value.find('<') != std::string_view::npos)
            fail("中有无效的 XML 属性。");
        // The value is stored as written; attribute() decodes entities only when it is asked for.
        attributes_.push_back({std::string_view(base + nameStart, nameEnd - nameStart), value});
        i = valueEnd + 1;
    }
}

} // namespace xlsx
