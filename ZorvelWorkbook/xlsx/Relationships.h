#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class Package;

struct Relationship {
    std::string id;
    std::string type;   // the full type URI
    std::string target; // as written
    bool external = false;
    // The target resolved to a part name (empty for external targets).
    std::string part;
};

// The last segment of a relationship type URI ("worksheet", "officeDocument"), which is the
// same in the transitional and the strict namespaces.
std::string_view relationshipKind(std::string_view type);

// The relationships of one source part (its "_rels/….rels" part); "" is the package itself.
class Relationships {
public:
    Relationships(Package& package, std::string sourcePart);

    std::vector<Relationship> all() const;
    // The relationships whose type ends in "/kind", in document order.
    std::vector<Relationship> ofKind(std::string_view kind) const;
    const std::string& sourcePart() const { return source_; }
    const std::string& part() const { return part_; }

    // Adds a relationship to `targetPart` (written relative to the source) and returns its id.
    // Creates the relationships part when the source has none.
    std::string add(std::string_view type, std::string_view targetPart);
    void remove(std::string_view id);

private:
    Package& package_;
    std::string source_;
    std::string part_;
};

} // namespace xlsx
