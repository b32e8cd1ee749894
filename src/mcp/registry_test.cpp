/*
 * Checks how tools and prompts are listed and called when their arguments are described by a
 * record's field table. EchoArguments and its FieldsOf table feed MakeTool and MakePrompt, and the
 * resulting registries are queried with params built by EchoCall. Listings and results are
 * compared as exact JSON text, so a change in key order or wording shows up as a failure. One
 * further test walks the arguments that the Register functions put into the registries and checks
 * their names, descriptions and types.
 */
#include "mcp/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/encode.h"
#include "mcp/prompts.h"
#include "mcp/tools.h"
#include "yaml/fields.h"

namespace plivex::mcp {
namespace {

// Malformed text marks the test as failed but still yields a default value, so the test runs on
// instead of dereferencing an empty result.
json::Value Json(std::string_view text) {
  Result<json::Value> value = json::Decode(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

// An encoding failure comes back as its message, which then shows in the failed comparison.
std::string Text(const json::Value& value) {
  Result<std::string> text = json::Encode(value);
  return text ? *text : text.error().message();
}

// Covers the kinds of argument the cases need: a required text, an optional text that stays ""
// when absent, and an optional integer.
struct EchoArguments {
  std::string yaml = {};
  std::string schema_name = {};
  // Not part of the echoed text; it is here for the "integer" type in the listings and for the
  // type check on calls.
  std::optional<std::int64_t> times = {};
};

const yaml::Fields<EchoArguments>& FieldsOf(yaml::Tag<EchoArguments>) {
  // Built once, on the first call, so the returned reference stays valid. The order of the fields
  // is the order in which both listings show the arguments.
  static const yaml::Fields<EchoArguments> fields("test.EchoArguments", {
      yaml::Field<&EchoArguments::yaml>("yaml").Describe("a text").Required(),
      yaml::Field<&EchoArguments::schema_name>("schemaName").Describe("a name"),
      yaml::Field<&EchoArguments::times>("times").Describe("a count"),
  });
  return fields;
}

// The params of a call of "echo".
json::Value EchoCall(std::string_view arguments) {
  // Gives {"name":"echo","arguments":{...}}, the shape that both ToolRegistry::Call and
  // PromptRegistry::Get are handed below.
  json::Object params = json::Object::Record();
  params.Set("name", "echo");
  params.Set("arguments", Json(arguments));
  return json::Value(std::move(params));
}

// A tool that tells what it was given; "fail" as the text makes it answer
// an error.
ToolRegistry EchoTools() {
  ToolRegistry tools;
  tools.Add(MakeTool<EchoArguments>("echo", "Echoes its arguments.",
                                    [](const EchoArguments& args) -> Result<std::string> {
                                      // A handler's own failure is a different path from bad
                                      // arguments: the tool cases expect it as a normal result
                                      // with "isError":true, not as an RPC error.
                                      if (args.yaml == "fail") return Fail("it failed");
                                      return args.yaml + "|" + args.schema_name;
                                    }));
  return tools;
}

TEST(ToolRegistry, ListsTheArgumentsByTheirRecordsKeys) {
  // The schema uses the table's key "schemaName", not the member name schema_name, and an optional
  // integer is listed as plain "integer". Only the field marked Required() appears under
  // "required".
  EXPECT_EQ(Text(EchoTools().List()),
            R"({"tools":[{"name":"echo","description":"Echoes its arguments.","inputSchema":{"type":"object",)"
            R"("properties":{"yaml":{"type":"string","description":"a text"},"schemaName":{"type":"string",)"
            R"("description":"a name"},"times":{"type":"integer","description":"a count"}},"required":["yaml"]}}]})");
}

TEST(ToolRegistry, CallsReadArgumentsByExactKeyAndAnswerInOnePlace) {
  struct Case {
    std::string_view arguments;
    std::string_view answer;  // the result, or the -32602 message
  };
  // An unknown key is ignored, and so is one in another letter case: "SchemaName" leaves
  // schema_name empty, giving "a|". An explicit null is not the same as an absent key and is
  // refused for its type, as is the text "2" for an integer.
  const std::vector<Case> cases = {
      {R"({"yaml":"a","schemaName":"B"})", R"({"content":[{"type":"text","text":"a|B"}]})"},
      {R"({"yaml":"a","SchemaName":"B","other":1})", R"({"content":[{"type":"text","text":"a|"}]})"},
      {R"({"yaml":"a","schemaName":null})", R"(Invalid params: argument "schemaName" must be of type string)"},
      {R"({"yaml":"a","times":2})", R"({"content":[{"type":"text","text":"a|"}]})"},
      {R"({"yaml":"a","times":"2"})", R"(Invalid params: argument "times" must be of type integer)"},
      {R"({"YAML":"a"})", R"(Invalid params: missing required argument "yaml")"},
      {R"({"yaml":5})", R"(Invalid params: argument "yaml" must be of type string)"},
      {R"({"yaml":"fail"})", R"({"content":[{"type":"text","text":"it failed"}],"isError":true})"},
  };
  const ToolRegistry tools = EchoTools();
  for (const Case& c : cases) {
    rpc::Reply reply = tools.Call(EchoCall(c.arguments));
    // Both outcomes are compared with the same answer column, so a case that succeeds where an
    // error was expected, or the reverse, fails on the text.
    if (reply) {
      EXPECT_EQ(Text(*reply), c.answer) << c.arguments;
    } else {
      EXPECT_EQ(reply.error().code, rpc::kInvalidParams) << c.arguments;
      EXPECT_EQ(reply.error().message, c.answer) << c.arguments;
    }
  }
}

// What the listings show of an argument comes from its field: one left
// undescribed or of a type without a JSON Schema name would reach clients
// as an argument they cannot tell how to fill.
TEST(Registries, EveryServedArgumentIsDescribedAndTyped) {
  ToolRegistry tools;
  // Null is enough as the second argument here because the test reads the listings and calls no
  // handler.
  RegisterTools(tools, nullptr);
  RegisterSkillTools(tools);
  PromptRegistry prompts;
  RegisterPrompts(prompts, nullptr);
  RegisterSkillPrompts(prompts);
  // Holds pointers into the registries' own argument lists, so both registries must outlive it and
  // nothing may be added to them while it is in use.
  std::vector<std::pair<std::string, const std::vector<Arg>*>> listed;
  for (const Tool& tool : tools.tools()) listed.emplace_back("tool " + tool.name, &tool.args);
  for (const Prompt& prompt : prompts.prompts()) listed.emplace_back("prompt " + prompt.name, &prompt.args);
  for (const auto& [owner, args] : listed) {
    for (const Arg& arg : *args) {
      EXPECT_FALSE(arg.name.empty()) << owner;
      EXPECT_FALSE(arg.description.empty()) << owner << " " << arg.name;
      EXPECT_NE(arg.type, yaml::JsonType::kAny) << owner << " " << arg.name;
    }
  }
}

// A prompt's arguments are read through its record: an absent one is the
// empty text even when required, one that is no text is refused before the
// handler runs, and a key in another letter case is not the argument.
TEST(PromptRegistry, ReadsArgumentsThroughTheRecord) {
  PromptRegistry prompts;
  prompts.Add(MakePrompt<EchoArguments>("echo", "Echoes its arguments.",
                                        [](const EchoArguments& args) -> Result<PromptResult> {
                                          // Unlike the tool above, a prompt whose handler fails is
                                          // expected to answer with an RPC error, -32603 with the
                                          // handler's message.
                                          if (args.yaml == "fail") return Fail("it failed");
                                          return PromptResult{.description = args.yaml + "|" + args.schema_name};
                                        }));
  // A prompt lists its arguments as a flat array with a "required" flag on each, and shows no
  // type, where a tool gives a schema object.
  EXPECT_EQ(Text(prompts.List()),
            R"({"prompts":[{"name":"echo","description":"Echoes its arguments.","arguments":[)"
            R"({"name":"yaml","description":"a text","required":true},)"
            R"({"name":"schemaName","description":"a name","required":false},)"
            R"({"name":"times","description":"a count","required":false}]}]})");
  struct Case {
    std::string_view arguments;
    std::string_view answer;  // the description, or the error's code and message
  };
  // With {} both texts stay empty and only the separator is left, "|". The same input without
  // "yaml" is refused for a tool.
  const std::vector<Case> cases = {
      {R"({"yaml":"a","schemaName":"B"})", "a|B"},
      {R"({})", "|"},
      {R"({"YAML":"a","schemaName":"B","other":1})", "|B"},
      {R"({"yaml":null})", R"(-32602 Invalid params: argument "yaml" must be of type string)"},
      {R"({"schemaName":["B"]})", R"(-32602 Invalid params: argument "schemaName" must be of type string)"},
      {R"({"yaml":"fail"})", "-32603 it failed"},
  };
  for (const Case& c : cases) {
    rpc::Reply reply = prompts.Get(EchoCall(c.arguments));
    if (reply) {
      EXPECT_EQ(reply->Find("description")->as_string(), c.answer) << c.arguments;
    } else {
      // Code and message are joined, as in "-32603 it failed", so that one column can tell refused
      // arguments from a failed handler.
      EXPECT_EQ(std::to_string(reply.error().code) + " " + reply.error().message, c.answer) << c.arguments;
    }
  }
}

}  // namespace
}  // namespace plivex::mcp
