#include "ui/messages.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace plivex::ui {
namespace {

// A row body keeps its members in the body's order, null as NULL; anything
// but an object of texts and nulls is refused, and null is a row without
// columns.
TEST(RowRequest, ReadsColumnsAsTextOrNullInBodyOrder) {
  struct Case {
    std::string_view body;
    std::string_view want;  // "column=value;..." ("column=NULL"), or "refused"
  };
  const std::vector<Case> cases = {
      {R"({"b":"2","a":null,"c":""})", "b=2;a=NULL;c=;"},
      {R"({"a":"1","a":"2"})", "a=2;"},
      {"null", ""},
      {"{} trailing", "refused"},
      {"{} {}", "refused"},
      {"{} \n", ""},
      {R"({"a":1})", "refused"},
      {R"({"a":{"b":"c"}})", "refused"},
      {R"(["a"])", "refused"},
      {R"("a")", "refused"},
      {"", "refused"},
      {"{", "refused"},
  };
  for (const Case& c : cases) {
    Result<RowRequest> row = DecodeRequest<RowRequest>(c.body);
    std::string got;
    if (!row) {
      EXPECT_EQ(row.error().kind(), ErrorKind::kInvalid) << c.body;
      got = "refused";
    } else {
      for (const auto& [column, value] : row->values) got += column + "=" + value.value_or("NULL") + ";";
    }
    EXPECT_EQ(got, c.want) << c.body;
  }
}

}  // namespace
}  // namespace plivex::ui
