// The JSON decoder on any bytes (a corrupt lock file), in both trailing
// modes; what decodes must encode, and the encoding must decode again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/check.h"
#include "json/decode.h"
#include "json/encode.h"

namespace json = plivex::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plivex::fuzz::CheckOutcome(json::Decode(text, json::Trailing::kIgnore));
  plivex::Result<json::Value> value = json::Decode(text);
  plivex::fuzz::CheckOutcome(value);
  if (!value) return 0;
  for (json::Indent indent : {json::Indent::kNone, json::Indent::kTwoSpaces}) {
    plivex::Result<std::string> encoded = json::Encode(*value, indent);
    // Only NaN and infinities cannot be encoded, and the decoder makes none.
    if (!encoded) std::abort();
    if (!json::Decode(*encoded)) std::abort();
  }
  return 0;
}
