#pragma once
// How database values become JSON values, shared by the three clients:
// - integers are numbers while JSON readers keep them exact (|n| <= 2^53),
//   beyond that decimal text;
// - decimals (MySQL DECIMAL, PostgreSQL numeric) are their exact text;
// - NaN and infinities, which JSON cannot hold, are null;
// - binary data is base64 text;
// - dates and timestamps are RFC 3339 text (fractional seconds only when not
//   zero), without shifting: a value without a zone is written as UTC, one
//   with a zone keeps its offset.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace plivex::db {

json::Value IntegerValue(std::int64_t value);
json::Value UnsignedValue(std::uint64_t value);
// Decimal integer text as IntegerValue would give it; other text unchanged.
json::Value IntegerTextValue(std::string_view text);
json::Value DoubleValue(double value);
// Decimal text parsed as a double; text that does not parse stays text.
json::Value DoubleTextValue(std::string_view text);

std::string Base64(std::string_view bytes);
// The bytes of standard base64 text as Base64 writes it (padded, no blanks);
// none for any other text.
std::optional<std::string> FromBase64(std::string_view text);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.f]" (or with "T") with an optional
// "Z" or "+HH[:MM[:SS]]" zone, as RFC 3339; none for any other text.
std::optional<std::string> RFC3339(std::string_view text);

}  // namespace plivex::db
