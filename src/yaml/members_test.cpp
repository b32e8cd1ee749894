#include "yaml/members.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/decode.h"
#include "yaml/fields.h"

namespace plivex::yaml {
namespace {

struct Login {
  std::string host = {};
  std::int64_t port = 0;
  std::optional<std::string> pass = {};
};

const Fields<Login>& FieldsOf(Tag<Login>) {
  static const Fields<Login> fields("test.Login", {
      Field<&Login::host>("host"),
      Field<&Login::port>("port"),
      Field<&Login::pass>("pass"),
  });
  return fields;
}

constexpr MemberRules kExact = {};
constexpr MemberRules kFolded = {.fold_case = true};
constexpr MemberRules kNullRefused = {.null_is_absent = false};
constexpr MemberRules kNamed = {.name_field = true};

// What was read, as "host|port|pass" ("-" for an absent pass), or the error.
std::string Read(std::string_view text, const MemberRules& rules) {
  Result<json::Value> value = json::Decode(text);
  if (!value || !value->is_object()) return "bad fixture";
  Login login{.host = "h0"};
  if (Status read = DecodeMembers(value->as_object(), login, rules); !read) {
    EXPECT_EQ(read.error().kind(), ErrorKind::kInvalid) << text;
    return read.error().message();
  }
  return login.host + "|" + std::to_string(login.port) + "|" + login.pass.value_or("-");
}

TEST(DecodeMembers, FollowsTheCallersRules) {
  struct Case {
    std::string_view text;
    const MemberRules& rules;
    std::string_view want;
  };
  const std::vector<Case> cases = {
      {R"({"host":"a","port":5,"pass":"","other":[1]})", kExact, "a|5|"},
      // Letter case: another case is no field unless folded; two members
      // matching one field count as last written.
      {R"({"HOST":"a","Port":5})", kExact, "h0|0|-"},
      {R"({"HOST":"a","Port":5})", kFolded, "a|5|-"},
      {R"({"host":"a","HOST":"b"})", kExact, "a|0|-"},
      {R"({"host":"a","HOST":"b"})", kFolded, "b|0|-"},
      {R"({"HOST":"b","host":"a"})", kFolded, "a|0|-"},
      {R"({"HOST":5,"host":"a"})", kFolded, "json: cannot unmarshal number into Go value of type string"},
      // Null: absent, or refused by name.
      {R"({"host":null,"pass":null})", kExact, "h0|0|-"},
      {R"({"pass":null})", kNullRefused, "json: cannot unmarshal null into field pass"},
      // The reader's message as it is, or naming the member.
      {R"({"port":"5"})", kExact, "json: cannot unmarshal string into Go value of type int"},
      {R"({"port":"5"})", kNamed, "json: cannot unmarshal string into field port of type int"},
      {R"({"port":1.5})", kNamed, "json: cannot unmarshal number 1.5 into field port of type int"},
      {R"({"pass":true})", kNamed, "json: cannot unmarshal bool into field pass of type string"},
      // The first fault in table order, whatever the members' order.
      {R"({"pass":1,"port":"x","host":2})", kNamed, "json: cannot unmarshal number into field host of type string"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text, c.rules), c.want) << c.text;
}

}  // namespace
}  // namespace plivex::yaml
