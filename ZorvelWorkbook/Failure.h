#pragma once

#include <stdexcept>
#include <string>

// A failed workbook operation. Its text is the complete Chinese sentence the application shows
// the user unchanged, as the response's "error".
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};
