// What the two storage back ends share: how the arrays of an entry are laid
// out as bytes, and their constructors.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"

namespace journal::detail {

static_assert(std::endian::native == std::endian::little,
              "the stored arrays are little-endian binary64");

// An array of doubles as stored: little-endian IEEE 754 binary64, one after
// the other, nothing else. Lossless.
inline std::string PackDoubles(const std::vector<double>& values) {
    std::string bytes(values.size() * sizeof(double), '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// False when the byte count is no whole number of doubles.
inline bool UnpackDoubles(const void* data, std::size_t size, std::vector<double>& out) {
    if (size % sizeof(double) != 0) return false;
    out.resize(size / sizeof(double));
    if (size != 0) std::memcpy(out.data(), data, size);
    return true;
}

// Throws Error(Other) naming the journal when an entry's arrays are not
// what an entry holds, before anything is written.
void CheckEntry(const Entry& entry, const std::string& where);

// Colony order of Journal::Colonies(): by number, those without one after, by text.
void SortColoniesForList(std::vector<ColonySummary>& list);

Kind KindFromName(const std::string& name, const std::string& where);
EventKind EventKindFromStored(const std::string& name, const std::string& where);

// Throws Error(Other, BadEvent) naming the journal before anything is written.
void CheckEvent(const Event& event, const std::string& where);
void CheckBands(const std::vector<Band>& bands, const std::string& where);

// Ascending and without repeats, as an event keeps them.
std::vector<std::int64_t> SortedEntryIds(std::vector<std::int64_t> ids);

std::unique_ptr<Journal> OpenSqlite(const std::string& location, OpenMode mode);
std::string DescribePostgresUrl(const std::string& url);
std::unique_ptr<Journal> OpenPostgres(const std::string& location, OpenMode mode);

} // namespace journal::detail
