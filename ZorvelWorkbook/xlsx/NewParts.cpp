/*
 * Builds the type strings and free names of new package parts, and adds such a part by storing its
 * bytes, declaring its content type and linking it from its source.
 */
#include "xlsx/NewParts.h"

#include "xlsx/ContentTypes.h"
#include "xlsx/Package.h"
#include "xlsx/Relationships.h"

namespace xlsx {

std::string relationshipType(std::string_view kind) {
    return std::string(kRelationshipNamespace) + "/" + std::string(kind);
}

std::string spreadsheetContentType(std::string_view kind) {
    return "application/vnd.openxmlformats-officedocument.spreadsheetml." + std::string(kind) +
           "+xml";
}

std::string unusedPartName(const Package& package, std::string_view stem,
                           std::string_view extension) {
    // With "sheet1.xml" taken, the stem "sheet" and extension ".xml" go on to "sheet2.xml". The
    // name is not reserved: asking again before the part is put gives the same one.
    for (size_t n = 1;; ++n) {
        const std::string name = std::string(stem) + std::to_string(n) + std::string(extension);
        if (!package.contains(name) && !package.contains(relationshipsPartOf(name)))
            return name;
    }
}

std::string addRelatedPart(Package& package, std::string_view source, std::string_view part,
                           std::string_view kind, std::string_view contentType,
                           std::string_view bytes) {
    package.put(part, bytes);
    ContentTypes(package).setOverride(part, contentType);
    return Relationships(package, std::string(source)).add(relationshipType(kind), part);
}

} // namespace xlsx
