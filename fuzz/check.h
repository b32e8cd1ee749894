#pragma once

// What every fuzz target asks of an outcome besides not crashing: an error
// message is valid UTF-8, since messages quote input that can hold any bytes
// and end up on a terminal or in a JSON reply.

#include <cstdlib>
#include <string_view>

#include "base/error.h"
#include "base/utf8.h"

namespace plivex::fuzz {

inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = DecodeRune(text, pos);
    if (!rune.valid) return false;
    pos += rune.size;
  }
  return true;
}

template <typename T>
void CheckOutcome(const Result<T>& result) {
  if (!result && !IsValidUtf8(result.error().message())) std::abort();
}

}  // namespace plivex::fuzz
