/*
 * Wraps pugixml for parts that are edited as trees: bytes are parsed under strict conditions,
 * navigated by names without their prefix, and written back without added layout. The lookups
 * yield null handles or empty results when nothing matches, so callers can chain them and test
 * only the last one.
 */
#include "xlsx/XmlDom.h"

#include "xlsx/Error.h"

#include <sstream>

namespace xlsx {

void parseXml(pugi::xml_document& document, std::string_view bytes, const std::string& partName) {
    // By default pugixml drops a DOCTYPE silently; parse_doctype keeps it as a node so that the
    // loop below can refuse it. Declarations are kept so that they can be written back.
    const unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single |
                           pugi::parse_declaration | pugi::parse_doctype;
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_auto);
    if (!result)
        throw Error("工作簿部件 " + partName + " 不是有效的 XML。");
    for (const pugi::xml_node& node : document.children()) {
        if (node.type() == pugi::node_doctype)
            throw Error("工作簿部件 " + partName + " 含有不允许的文档类型声明（DOCTYPE）。");
    }
    if (!document.document_element())
        throw Error("工作簿部件 " + partName + " 不是有效的 XML。");
}

std::string serializeXml(const pugi::xml_document& document) {
    // The declaration, when the part had one, is a node of the tree and is written as it was,
    // except that the text is now UTF-8 whatever the part used before.
    pugi::xml_node declaration = document.first_child();
    if (declaration.type() == pugi::node_declaration && declaration.attribute("encoding"))
        declaration.attribute("encoding").set_value("UTF-8");
    std::ostringstream out;
    // format_raw adds no indentation or line breaks, and format_no_declaration keeps pugixml from
    // adding a declaration to a part that had none.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// The view points into the node's own name, so it must not outlive the node or a renaming:
// "x:sheet" gives "sheet".
std::string_view localName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view localName(const pugi::xml_attribute& attribute) {
    const std::string_view name = attribute.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only. A null parent has none, so the result is a null node.
pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child) == local)
            return child;
    return {};
}

std::vector<pugi::xml_node> childrenNamed(const pugi::xml_node& parent, std::string_view local) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child) == local)
            out.push_back(child);
    return out;
}

pugi::xml_attribute prefixedAttribute(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        // The character before the match must be a colon: for "id", "r:id" matches and "grid" does
        // not. Namespace declarations are skipped, as "xmlns:id" would match as well.
        if (name.size() > local.size() && name.substr(name.size() - local.size()) == local &&
            name[name.size() - local.size() - 1] == ':' && name.substr(0, 6) != "xmlns:")
            return a;
    }
    return {};
}

std::string qualifiedLike(const pugi::xml_node& sibling, std::string_view local) {
    const std::string_view name = sibling.name();
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return std::string(local);
    // The colon is kept with the prefix: "x:sheets" and "sheet" give "x:sheet".
    return std::string(name.substr(0, colon + 1)) + std::string(local);
}

bool xmlTrue(std::string_view value) {
    // A missing attribute reads as empty text and so counts as false.
    return value == "1" || value == "true";
}

} // namespace xlsx
