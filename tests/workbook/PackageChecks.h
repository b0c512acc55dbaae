#pragma once

#include <set>
#include <string>
#include <vector>

namespace wbtest {

// The parts an operation may change in place when it adds parts: the lists of content types
// and relationships and the workbook part that lists the sheets.
const std::set<std::string>& listingParts();

// Part names in `output` that `original` does not have.
std::vector<std::string> addedParts(const std::string& original, const std::string& output);

// Every part of `original` is still in `output`; each one outside listingParts() has the same
// bytes, and in the listing parts every element of the kinds that list things (sheets, content
// types, relationships, pivot caches) is still there with the same attributes.
void expectOriginalKept(const std::string& original, const std::string& output);

// xmllint accepts every part that `output` adds or changes, namespace prefixes
// included.
void expectNewPartsWellFormed(const std::string& original, const std::string& output);

} // namespace wbtest
