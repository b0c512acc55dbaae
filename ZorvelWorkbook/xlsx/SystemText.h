#pragma once

#include <string>

namespace xlsx {

// The system's description of an errno value, in Chinese for the errors a user can meet while a
// file is opened or written, and the C library's text for the rest.
std::string describeErrno(int error);

} // namespace xlsx
