/*
 * Looks up and edits content types in the package's parsed XML tree. Nothing is cached here: each
 * method fetches the root from package_ anew, works on the Override and Default elements under it,
 * and reports an edit through markChanged. Part names arrive without a leading slash and are
 * stored with one; names and extensions are compared ignoring ASCII case.
 */
#include "xlsx/ContentTypes.h"

#include "xlsx/CaseFold.h"
#include "xlsx/Package.h"
#include "xlsx/XmlDom.h"

namespace xlsx {

// An override for the exact part wins over the default for its extension, so overrides are
// searched first: for xl/media/a.png that means /xl/media/a.png, then png.
std::string ContentTypes::typeOf(std::string_view part) const {
    pugi::xml_node types = package_.xml(kPart).document_element();
    const std::string absolute = "/" + std::string(part);
    for (const pugi::xml_node& o : childrenNamed(types, "Override"))
        if (asciiEqualsIgnoringCase(o.attribute("PartName").value(), absolute))
            return o.attribute("ContentType").value();
    const size_t dot = part.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string_view extension = part.substr(dot + 1);
    for (const pugi::xml_node& d : childrenNamed(types, "Default"))
        if (asciiEqualsIgnoringCase(d.attribute("Extension").value(), extension))
            return d.attribute("ContentType").value();
    return {};
}

void ContentTypes::setOverride(std::string_view part, std::string_view type) {
    pugi::xml_node types = package_.xml(kPart).document_element();
    const std::string absolute = "/" + std::string(part);
    for (pugi::xml_node o : childrenNamed(types, "Override")) {
        if (asciiEqualsIgnoringCase(o.attribute("PartName").value(), absolute)) {
            o.attribute("ContentType").set_value(std::string(type).c_str());
            package_.markChanged(kPart);
            return;
        }
    }
    pugi::xml_node o = types.append_child(qualifiedLike(types, "Override").c_str());
    o.append_attribute("PartName").set_value(absolute.c_str());
    o.append_attribute("ContentType").set_value(std::string(type).c_str());
    package_.markChanged(kPart);
}

// The loop goes on past a match, so duplicate overrides are removed as well; when none matches,
// the part is not marked changed.
void ContentTypes::removeOverride(std::string_view part) {
    pugi::xml_node types = package_.xml(kPart).document_element();
    const std::string absolute = "/" + std::string(part);
    for (pugi::xml_node o : childrenNamed(types, "Override")) {
        if (asciiEqualsIgnoringCase(o.attribute("PartName").value(), absolute)) {
            types.remove_child(o);
            package_.markChanged(kPart);
        }
    }
}

// A default already present keeps its type, even when it differs from the one asked for; a part
// that needs another type then takes an override.
void ContentTypes::ensureDefault(std::string_view extension, std::string_view type) {
    pugi::xml_node types = package_.xml(kPart).document_element();
    for (const pugi::xml_node& d : childrenNamed(types, "Default"))
        if (asciiEqualsIgnoringCase(d.attribute("Extension").value(), extension))
            return;
    // Defaults come before overrides in the schema.
    const pugi::xml_node firstOverride = childNamed(types, "Override");
    pugi::xml_node d =
        firstOverride
            ? types.insert_child_before(qualifiedLike(types, "Default").c_str(), firstOverride)
            : types.append_child(qualifiedLike(types, "Default").c_str());
    d.append_attribute("Extension").set_value(std::string(extension).c_str());
    d.append_attribute("ContentType").set_value(std::string(type).c_str());
    package_.markChanged(kPart);
}

} // namespace xlsx
