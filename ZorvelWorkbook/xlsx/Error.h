#pragma once

#include <stdexcept>
#include <string>

namespace xlsx {

// The one failure type of the xlsx layer. Its text is a complete Chinese sentence: the helper
// passes it to the user unchanged, so it must read well on its own.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace xlsx
