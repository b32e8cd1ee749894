#pragma once

// The tools and prompts an MCP server offers. One argument record per tool
// and prompt (mcp/messages.h) gives, through its field table, both what
// tools/list and prompts/list show and the check a call passes before the
// handler runs: a missing required argument or one of the wrong JSON type
// is refused with -32602 naming the argument; arguments the table does not
// declare are ignored. A prompt's required flag is only shown in
// prompts/list: an absent prompt argument reads as the empty text, one that
// is no text is refused. Both registries list in registration order. Filled
// before serving starts and only read afterwards, so concurrent calls need
// no lock.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "mcp/messages.h"
#include "mcp/rpc/server.h"

namespace plivex::mcp {

// One argument as the listings show it and a call is checked by.
struct Arg {
  std::string name{};
  yaml::JsonType type = yaml::JsonType::kAny;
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

// The arguments of record R (mcp/messages.h), one per field in table order:
// name, type, description and required mark all come from the field, so
// that what a listing shows is what a call is read by.
template <typename R>
std::vector<Arg> ArgsOf() {
  std::vector<Arg> args;
  for (const yaml::FieldSpec<R>& field : FieldsOf(yaml::Tag<R>{}).specs()) {
    args.push_back(Arg{.name = std::string(field.json_key),
                       .type = field.json_type,
                       .description = std::string(field.description),
                       .required = field.required});
  }
  return args;
}

// A handler over record R as one over a call's arguments, which are read
// through R's table first.
template <typename R, typename Out, typename Handler>
std::function<Result<Out>(const json::Object&)> ReadingArguments(Handler handler) {
  return [handler = std::move(handler)](const json::Object& arguments) -> Result<Out> {
    Result<R> decoded = DecodeArguments<R>(arguments);
    if (!decoded) return Fail(decoded.error());
    return handler(*decoded);
  };
}

// A tool whose arguments are record R, its handler given them read.
template <typename R, typename Handler>
Tool MakeTool(std::string name, std::string description, Handler handler) {
  return Tool{.name = std::move(name),
              .description = std::move(description),
              .args = ArgsOf<R>(),
              .handler = ReadingArguments<R, std::string>(std::move(handler))};
}

struct PromptMessage {
  std::string role{};  // "user" or "assistant"
  std::string text{};
};

struct PromptResult {
  std::string description{};
  std::vector<PromptMessage> messages{};
};

struct Prompt {
  std::string name{};
  std::string description{};
  std::vector<Arg> args{};
  // Run on arguments that passed the table's check. An error becomes the
  // request's -32603 error with the error's text.
  std::function<Result<PromptResult>(const json::Object& arguments)> handler{};
};

// A prompt whose arguments are record R, its handler given them read; an
// absent argument is the field's empty value.
template <typename R, typename Handler>
Prompt MakePrompt(std::string name, std::string description, Handler handler) {
  return Prompt{.name = std::move(name),
                .description = std::move(description),
                .args = ArgsOf<R>(),
                .handler = ReadingArguments<R, PromptResult>(std::move(handler))};
}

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
