#pragma once

// Shortening of generated index and key names. MySQL refuses identifiers
// longer than 64 bytes, so a name built from a long table name and its
// columns is replaced by a short one that stays unique: a prefix of the
// table, 8 hex digits of the MD5 of the full name, and the suffix that
// tells the kind ("index", "unique", "foreign"). Pure and thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace plivex::generator::tables {

// The longest name that is kept as it is, in bytes.
inline constexpr std::size_t kMaxIdentifierBytes = 64;

// "<prefix>_<hash>_<suffix>" of at most 64 bytes when the hash and suffix
// leave room: the prefix is the table name cut so that the whole fits, never
// inside a UTF-8 sequence, with trailing "_" removed.
std::string ShortenedName(std::string_view table, std::string_view hash, std::string_view suffix);

// An empty text when `full_name` fits in 64 bytes (no name needed); else
// the shortened name of the table with the first 8 hex digits of the MD5 of
// `full_name`.
std::string ShortNameIfTooLong(std::string_view table, std::string_view full_name, std::string_view suffix);

}  // namespace plivex::generator::tables
