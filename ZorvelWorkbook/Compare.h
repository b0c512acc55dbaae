#pragma once

#include "Response.h"
#include "xlsx/Workbook.h"

#include <cstdint>

// The most differences a comparison lists; "total" counts them all.
constexpr int64_t kListedChanges = 1000;

// "diff": compares two workbook files cell by cell, `before` (the request's "previous") against
// `after` (its "path"), and fills the response's "changes" and "total". Sheets are taken in byte
// order of their names, a sheet's own entry before its cells, cells by row, then column. Throws
// Failure at a sheet's row or slot limit, xlsx::Error when a sheet cannot be read.
void compare(xlsx::Workbook& before, xlsx::Workbook& after, Response& response);
