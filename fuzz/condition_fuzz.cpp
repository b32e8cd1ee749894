// The condition language of policy `when` texts. The texts come out of YAML
// scalars, which are always valid UTF-8, so other input is not tried.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "schema/condition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!plivex::fuzz::IsValidUtf8(text)) return 0;
  plivex::Result<plivex::schema::SingleCondition> condition = plivex::schema::ParseCondition(text);
  plivex::fuzz::CheckOutcome(condition);
  if (condition) {
    (void)plivex::schema::OperandString(condition->left);
    (void)plivex::schema::OperandString(condition->right);
  }
  return 0;
}
