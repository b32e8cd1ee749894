// The YAML layer: parsing any bytes, then decoding the tree as a schema
// file, the richest record the program reads from YAML.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "schema/definition.h"
#include "yaml/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plivex::fuzz::CheckOutcome(plivex::yaml::Parse(text));
  plivex::fuzz::CheckOutcome(plivex::schema::DecodeSchema(text));
  return 0;
}
