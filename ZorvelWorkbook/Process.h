#pragma once

#include "Request.h"
#include "Response.h"

#include <string>
#include <string_view>

// Reads at most `limit` bytes from a descriptor, stopping there: what lies beyond is never read.
std::string readLimited(int fd, size_t limit);

// Decodes the request, runs it and builds the response; every failure becomes {"error": …}.
Response process(std::string_view input);

// Opens the workbook, resolves the sheet, runs the operation and writes the output file.
// Throws Failure or xlsx::Error.
Response execute(const Request& request);
