#pragma once

#include "xlsx/ByteSource.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A pull scanner over XML read in chunks, for parts too large to hold as a tree (worksheets,
// shared strings, styles). It checks what it passes: tags nest and match, one root element,
// no DOCTYPE, only the predefined entities. Views it hands out stay valid until the next call
// to next(). Every byte of the input belongs to exactly one token, so a writer can copy raw()
// through and change only what it means to change.
class XmlScanner {
public:
    enum class Token { StartElement, EndElement, Text, Other, End };

    struct Attribute {
        std::string_view name;
        std::string_view rawValue;
    };

    XmlScanner(ByteSource& source, std::string partName);

    Token next();

    // The bytes of the current token as they stand in the input (empty for the end element
    // that follows a self-closing start).
    std::string_view raw() const { return raw_; }
    // Start and end elements: the qualified name and the part after any prefix.
    std::string_view name() const { return name_; }
    std::string_view localName() const;
    bool selfClosing() const { return selfClosing_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }
    // The raw (undecoded) value of the attribute with this qualified name, or nullptr.
    const std::string_view* rawAttribute(std::string_view qualifiedName) const;
    // The decoded value, or empty text when absent.
    std::string attribute(std::string_view qualifiedName) const;
    bool hasAttribute(std::string_view qualifiedName) const;
    // Text tokens (CDATA included): the decoded text.
    std::string text() const;
    void appendText(std::string& out) const;
    // Depth of open elements after the current token.
    size_t depth() const { return stack_.size(); }
    const std::string& partName() const { return partName_; }

    [[noreturn]] void fail(const std::string& what) const;

    // Skips the rest of the element whose start tag is the current token, straight to the end
    // of its end tag, when its content holds no element named `local` (with the element's own
    // prefix) and no comment, CDATA or other declaration. Returns false, having consumed nothing,
    // otherwise; the caller then reads the content token by token. What is skipped here is not
    // checked beyond that: a reader that skips rows it does not want need not judge them.
    bool skipElementWithout(std::string_view local);

    // Raw look-ahead, for readers that pass over content they do not need without tokenizing
    // it. Between tokens only (not right after a self-closing start tag): the bytes not yet
    // scanned, at least `minimum` of them unless the input ends first. The view stays valid
    // until the next call that reads.
    std::string_view lookahead(size_t minimum);
    // Passes over the first `count` bytes of the look-ahead without checking them. They must be
    // whole elements and the text between them, so that the open elements stay as they are.
    void skipAhead(size_t count);

    // The largest token (a tag, a text run) the scanner holds in memory.
    static constexpr size_t kMaxToken = 8u << 20;

private:
    bool fill();
    size_t available() const { return end_ - pos_; }
    const char* data() const { return buffer_.get(); }
    Token scanMarkup();
    Token scanText();
    bool parseStartTag(size_t from, size_t& tagEnd);

    ByteSource& source_;
    std::string partName_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool sawRoot_ = false;
    bool pendingEnd_ = false;
    bool cdata_ = false;
    bool selfClosing_ = false;
    bool atStart_ = true;
    std::string_view raw_;
    std::string_view name_;
    std::string_view textView_;
    std::vector<Attribute> attributes_;
    std::vector<std::string> stack_;
    std::string pendingName_;
};

} // namespace xlsx
