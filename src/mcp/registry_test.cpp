#include "mcp/registry.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/encode.h"

namespace plivex::mcp {
namespace {

json::Value Json(std::string_view text) {
  Result<json::Value> value = json::Decode(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

std::string Text(const json::Value& value) {
  Result<std::string> text = json::Encode(value);
  return text ? *text : text.error().message();
}

// A tool over a real argument record that tells what it was given; "fail"
// as the text makes it answer an error.
ToolRegistry EchoTools() {
  ToolRegistry tools;
  tools.Add(MakeTool<ValidateArguments>(
      "echo", "Echoes its arguments.", {{.description = "a text", .required = true}, {.description = "a name"}},
      [](const ValidateArguments& args) -> Result<std::string> {
        if (args.yaml == "fail") return Fail("it failed");
        return args.yaml + "|" + args.schema_name;
      }));
  return tools;
}

TEST(ToolRegistry, ListsTheArgumentsByTheirRecordsKeys) {
  EXPECT_EQ(Text(EchoTools().List()),
            R"({"tools":[{"name":"echo","description":"Echoes its arguments.","inputSchema":{"type":"object",)"
            R"("properties":{"yaml":{"type":"string","description":"a text"},"schemaName":{"type":"string",)"
            R"("description":"a name"}},"required":["yaml"]}}]})");
}

TEST(ToolRegistry, CallsReadArgumentsByExactKeyAndAnswerInOnePlace) {
  struct Case {
    std::string_view arguments;
    std::string_view answer;  // the result, or the -32602 message
  };
  const std::vector<Case> cases = {
      {R"({"yaml":"a","schemaName":"B"})", R"({"content":[{"type":"text","text":"a|B"}]})"},
      {R"({"yaml":"a","SchemaName":"B","other":1})", R"({"content":[{"type":"text","text":"a|"}]})"},
      {R"({"yaml":"a","schemaName":null})", R"(Invalid params: argument "schemaName" must be of type string)"},
      {R"({"YAML":"a"})", R"(Invalid params: missing required argument "yaml")"},
      {R"({"yaml":5})", R"(Invalid params: argument "yaml" must be of type string)"},
      {R"({"yaml":"fail"})", R"({"content":[{"type":"text","text":"it failed"}],"isError":true})"},
  };
  const ToolRegistry tools = EchoTools();
  for (const Case& c : cases) {
    json::Object params = json::Object::Record();
    params.Set("name", "echo");
    params.Set("arguments", Json(c.arguments));
    rpc::Reply reply = tools.Call(json::Value(std::move(params)));
    if (reply) {
      EXPECT_EQ(Text(*reply), c.answer) << c.arguments;
    } else {
      EXPECT_EQ(reply.error().code, rpc::kInvalidParams) << c.arguments;
      EXPECT_EQ(reply.error().message, c.answer) << c.arguments;
    }
  }
}

}  // namespace
}  // namespace plivex::mcp
