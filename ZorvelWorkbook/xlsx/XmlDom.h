#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// Small parts (content types, relationships, the workbook) are edited as trees. Parsing keeps
// single-space text, refuses a DOCTYPE and reports failures as xlsx::Error.
void parseXml(pugi::xml_document& document, std::string_view bytes, const std::string& partName);
std::string serializeXml(const pugi::xml_document& document);

// Navigation by local name, so that parts written with a namespace prefix ("x:sheet") read the
// same as those without.
std::string_view localName(const pugi::xml_node& node);
std::string_view localName(const pugi::xml_attribute& attribute);
pugi::xml_node childNamed(const pugi::xml_node& parent, std::string_view local);
std::vector<pugi::xml_node> childrenNamed(const pugi::xml_node& parent, std::string_view local);
// An attribute found by local name with any prefix ("r:id" for "id" with prefix), or by exact
// name when `local` has no prefix and one without exists.
pugi::xml_attribute prefixedAttribute(const pugi::xml_node& node, std::string_view local);
// The qualified name for a new element beside `sibling`: the same prefix, another local name.
std::string qualifiedLike(const pugi::xml_node& sibling, std::string_view local);
// Truth of an xsd:boolean attribute value.
bool xmlTrue(std::string_view value);

} // namespace xlsx
