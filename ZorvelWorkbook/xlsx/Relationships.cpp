/*
 * Reads and edits the relationships part belonging to one source part. The object holds only names
 * and a package reference, so each call consults the package again and sees earlier additions and
 * removals. Edits are made in the part's XML tree and then reported with markChanged.
 */
#include "xlsx/Relationships.h"

#include "xlsx/ContentTypes.h"
#include "xlsx/Package.h"
#include "xlsx/XmlDom.h"

#include <set>

namespace xlsx {
namespace {

constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelationshipsType =
    "application/vnd.openxmlformats-package.relationships+xml";

} // namespace

// A type without a slash is returned whole. The result is a view into the argument and lives only
// as long as that text.
std::string_view relationshipKind(std::string_view type) {
    const size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// part_ is derived from source_, not from the moved-from parameter, which works because source_ is
// declared first.
Relationships::Relationships(Package& package, std::string sourcePart)
    : package_(package), source_(std::move(sourcePart)),
      part_(source_.empty() ? "_rels/.rels" : relationshipsPartOf(source_)) {}

std::vector<Relationship> Relationships::all() const {
    std::vector<Relationship> out;
    if (!package_.contains(part_))
        return out;
    const pugi::xml_node root = package_.xml(part_).document_element();
    for (const pugi::xml_node& r : childrenNamed(root, "Relationship")) {
        Relationship rel;
        rel.id = r.attribute("Id").value();
        rel.type = r.attribute("Type").value();
        rel.target = r.attribute("Target").value();
        // A missing TargetMode reads as empty text and so counts as internal. External targets are
        // not resolved, since they name no part.
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        if (!rel.external)
            rel.part = resolveTarget(source_, rel.target);
        out.push_back(std::move(rel));
    }
    return out;
}

std::vector<Relationship> Relationships::ofKind(std::string_view kind) const {
    std::vector<Relationship> out;
    for (Relationship& r : all())
        if (relationshipKind(r.type) == kind)
            out.push_back(std::move(r));
    return out;
}

std::string Relationships::add(std::string_view type, std::string_view targetPart) {
    // The first relationship of a source creates the part with an empty root and makes sure the
    // rels extension has a content type.
    if (!package_.contains(part_)) {
        pugi::xml_document& created = package_.createXml(part_);
        pugi::xml_node declaration = created.append_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        declaration.append_attribute("encoding").set_value("UTF-8");
        declaration.append_attribute("standalone").set_value("yes");
        created.append_child("Relationships")
            .append_attribute("xmlns")
            .set_value(kRelationshipsNamespace);
        ContentTypes(package_).ensureDefault("rels", kRelationshipsType);
    }
    pugi::xml_node root = package_.xml(part_).document_element();
    std::set<std::string> taken;
    for (const pugi::xml_node& r : childrenNamed(root, "Relationship"))
        taken.insert(r.attribute("Id").value());
    std::string id;
    // Starts past the number of distinct ids and skips those in use. With rId1 and rId3 present,
    // rId3 is tried first and found taken, so the new id is rId4.
    for (size_t n = taken.size() + 1;; ++n) {
        id = "rId" + std::to_string(n);
        if (!taken.count(id))
            break;
    }
    pugi::xml_node r = root.append_child(qualifiedLike(root, "Relationship").c_str());
    r.append_attribute("Id").set_value(id.c_str());
    r.append_attribute("Type").set_value(std::string(type).c_str());
    r.append_attribute("Target").set_value(relativeTarget(source_, targetPart).c_str());
    package_.markChanged(part_);
    return id;
}

// An unknown id or a missing part changes nothing, and the part is marked changed only when an
// element was removed.
void Relationships::remove(std::string_view id) {
    if (!package_.contains(part_))
        return;
    pugi::xml_node root = package_.xml(part_).document_element();
    for (pugi::xml_node r : childrenNamed(root, "Relationship")) {
        if (id == r.attribute("Id").value()) {
            root.remove_child(r);
            package_.markChanged(part_);
        }
    }
}

} // namespace xlsx
