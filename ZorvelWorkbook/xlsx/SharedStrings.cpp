#include "xlsx/SharedStrings.h"

#include "xlsx/Package.h"
#include "xlsx/XmlScanner.h"
#include "xlsx/XmlText.h"

namespace xlsx {
namespace {

// Reading stopped after the entry just ended. Unless another entry follows it, that was the
// table's last, and the part is read to its end so that its CRC-32 is checked: a damaged byte in
// the strings a page shows then fails the read instead of showing as wrong text. Whatever stands
// between the last entry and the table's end (extensions, a comment) is read too. Only an entry
// that another follows ends a read early, and then the part cannot be checked.
void finishIfLast(XmlScanner& scanner, ByteSource& source) {
    XmlScanner::Token token = scanner.next();
    while (token == XmlScanner::Token::Text || token == XmlScanner::Token::Other)
        token = scanner.next();
    if (token == XmlScanner::Token::StartElement && scanner.localName() == "si")
        return;
    readToEnd(source);
}

} // namespace

void forEachSharedString(const Package& package, const std::string& part,
                         const std::function<bool(uint32_t)>& wantText,
                         const std::function<bool(uint32_t, std::string&)>& visit) {
    if (part.empty() || !package.contains(part))
        return;
    auto source = package.stream(part);
    XmlScanner scanner(*source, part);
    uint32_t index = 0;
    bool inItem = false;
    bool keep = false;
    int phoneticDepth = 0; // inside <rPh>
    bool inText = false;
    std::string text;
    for (;;) {
        const XmlScanner::Token token = scanner.next();
        if (token == XmlScanner::Token::End)
            break;
        if (token == XmlScanner::Token::StartElement) {
            const std::string_view name = scanner.localName();
            if (!inItem) {
                if (name == "si" && scanner.depth() - (scanner.selfClosing() ? 0 : 1) == 1) {
                    inItem = true;
                    keep = wantText(index);
                    text.clear();
                }
            } else if (name == "rPh") {
                ++phoneticDepth;
            } else if (name == "t" && phoneticDepth == 0) {
                inText = true;
            }
        } else if (token == XmlScanner::Token::EndElement) {
            const std::string_view name = scanner.localName();
            if (!inItem)
                continue;
            if (name == "rPh" && phoneticDepth > 0) {
                --phoneticDepth;
            } else if (name == "t") {
                inText = false;
            } else if (name == "si" && phoneticDepth == 0 && !inText) {
                inItem = false;
                if (keep)
                    text = decodeSpreadsheetEscapes(text);
                if (!visit(index, text)) {
                    finishIfLast(scanner, *source);
                    break;
                }
                ++index;
            }
        } else if (token == XmlScanner::Token::Text && inText && keep) {
            scanner.appendText(text);
        }
    }
}

std::unordered_map<uint32_t, std::string> readSharedStrings(const Package& package,
                                                            const std::string& part,
                                                            const std::set<uint32_t>& wanted) {
    std::unordered_map<uint32_t, std::string> found;
    if (wanted.empty())
        return found;
    const uint32_t highest = *wanted.rbegin();
    forEachSharedString(
        package, part, [&wanted](uint32_t index) { return wanted.count(index) != 0; },
        [&](uint32_t index, std::string& text) {
            if (wanted.count(index) != 0)
                found.emplace(index, std::move(text));
            return index != highest;
        });
    return found;
}

} // namespace xlsx
