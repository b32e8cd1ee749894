#pragma once

// The tools and prompts an MCP server offers. One argument table per tool
// gives both the input schema that tools/list shows and the check that
// tools/call makes before the handler runs: a missing required argument or
// one of the wrong JSON type is refused with -32602 naming the argument;
// arguments the table does not declare are ignored. A prompt's required flag
// is only shown in prompts/list: an absent prompt argument reads as the
// empty text, one that is no text is refused. Both registries list in
// registration order. Filled before serving starts and only read afterwards,
// so concurrent calls need no lock.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "mcp/messages.h"
#include "mcp/rpc/server.h"

namespace plivex::mcp {

enum class ArgType { kString, kInteger, kNumber, kBoolean, kObject, kArray };

struct Arg {
  std::string name{};
  ArgType type = ArgType::kString;
  std::string description{};
  bool required = false;
};

// What a tool describes of one argument; its name is the JSON key of the
// field it describes.
struct ArgInfo {
  ArgType type = ArgType::kString;
  std::string description{};
  bool required = false;
};

struct Tool {
  std::string name{};
  std::string description{};
  std::vector<Arg> args{};
  // The answer's text, or an error whose text is answered as an error
  // result; run only on arguments that passed the table's check.
  std::function<Result<std::string>(const json::Object& arguments)> handler{};
};

// A tool whose arguments are record R (mcp/messages.h): `args` describes R's
// fields in table order and each Arg takes its name from its field, so that
// the names tools/list shows are the keys the call is read by.
template <typename R, typename Handler>
Tool MakeTool(std::string name, std::string description, std::vector<ArgInfo> args, Handler handler) {
  Tool tool{.name = std::move(name), .description = std::move(description)};
  const auto fields = FieldsOf(yaml::Tag<R>{}).specs();
  for (std::size_t i = 0; i < fields.size() && i < args.size(); ++i) {
    tool.args.push_back(Arg{.name = std::string(fields[i].json_key),
                            .type = args[i].type,
                            .description = std::move(args[i].description),
                            .required = args[i].required});
  }
  tool.handler = [handler = std::move(handler)](const json::Object& arguments) -> Result<std::string> {
    Result<R> decoded = DecodeArguments<R>(arguments);
    if (!decoded) return Fail(decoded.error());
    return handler(*decoded);
  };
  return tool;
}

struct PromptArg {
  std::string name{};
  std::string description{};
  bool required = false;
};

struct PromptMessage {
  std::string role{};  // "user" or "assistant"
  std::string text{};
};

struct PromptResult {
  std::string description{};
  std::vector<PromptMessage> messages{};
};

// A prompt's arguments by name; every argument is a text.
using PromptArguments = std::map<std::string, std::string, std::less<>>;

struct Prompt {
  std::string name{};
  std::string description{};
  std::vector<PromptArg> args{};
  // An error becomes the request's -32603 error with the error's text.
  std::function<Result<PromptResult>(const PromptArguments&)> handler{};
};

class ToolRegistry {
 public:
  void Add(Tool tool);
  const std::vector<Tool>& tools() const { return tools_; }
  const Tool* Find(std::string_view name) const;

  // The tools/list result.
  json::Value List() const;
  // The tools/call answer for the request's params.
  rpc::Reply Call(const json::Value& params) const;

 private:
  std::vector<Tool> tools_;
};

class PromptRegistry {
 public:
  void Add(Prompt prompt);
  const std::vector<Prompt>& prompts() const { return prompts_; }
  const Prompt* Find(std::string_view name) const;

  // The prompts/list result.
  json::Value List() const;
  // The prompts/get answer for the request's params.
  rpc::Reply Get(const json::Value& params) const;

 private:
  std::vector<Prompt> prompts_;
};

// The JSON Schema of a tool's arguments: an object with one property per
// argument (type and description) and the required names.
json::Value InputSchema(const std::vector<Arg>& args);

}  // namespace plivex::mcp
