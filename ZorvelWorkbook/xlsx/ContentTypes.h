#pragma once

#include <string>
#include <string_view>

namespace xlsx {

class Package;

// The package's "[Content_Types].xml": the type of every part, by override or by extension.
class ContentTypes {
public:
    static constexpr std::string_view kPart = "[Content_Types].xml";

    explicit ContentTypes(Package& package) : package_(package) {}

    // The part's content type, or empty text when none applies.
    std::string typeOf(std::string_view part) const;
    void setOverride(std::string_view part, std::string_view type);
    void removeOverride(std::string_view part);
    void ensureDefault(std::string_view extension, std::string_view type);

private:
    Package& package_;
};

} // namespace xlsx
