/*
 * Turns the params of list, call and get requests into handler runs and JSON results. Both
 * registries share one path: ReadNamedCall takes the name and arguments from the params, Find
 * picks the entry, CheckArguments tests the arguments against its table, and then the handler
 * runs. The first step that fails decides the error, so an unknown name is told before a bad
 * argument. The registries part in two places: a tool must get its required arguments while a
 * prompt need not, and a failed tool handler gives a result where a failed prompt handler gives an
 * error.
 */
#include "mcp/registry.h"

#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "yaml/json_form.h"

namespace plivex::mcp {
namespace {

// std::unexpected converts to an std::expected of whatever value type, so one helper serves
// functions that return a NamedCall and those that return nothing.
std::unexpected<rpc::RpcError> InvalidParams(std::string detail) {
  return std::unexpected(rpc::RpcError{rpc::kInvalidParams, "Invalid params: " + detail});
}

// The params' `name` text and its `arguments` object (an empty one when
// absent), or the -32602 error.
struct NamedCall {
  // The name as the request sent it, not yet matched with an entry; an empty one gets this far too
  // and is left to the lookup.
  std::string name;
  json::Object arguments;
};

// Refuses an argument of the wrong JSON type and, when `enforce_required`,
// a required one the call lacks; arguments that are not in the list pass.
std::expected<void, rpc::RpcError> CheckArguments(const std::vector<Arg>& args, const json::Object& arguments,
                                                  bool enforce_required) {
  // Walks the declared arguments, not the sent ones, so of several faults the first in table order
  // is reported. With two required arguments missing, the message names the one declared first.
  for (const Arg& arg : args) {
    const json::Value* value = arguments.Find(arg.name);
    if (value == nullptr) {
      if (enforce_required && arg.required) {
        return InvalidParams(fmt::format("missing required argument {}", Quote(arg.name)));
      }
      continue;
    }
    if (!yaml::JsonTypeTakes(arg.type, *value)) {
      return InvalidParams(
          fmt::format("argument {} must be of type {}", Quote(arg.name), yaml::JsonTypeName(arg.type)));
    }
  }
  return {};
}

// The name is checked before the arguments, so a request wrong in both is told about the name.
// Nothing is compared with an entry's table yet.
std::expected<NamedCall, rpc::RpcError> ReadNamedCall(const json::Value& params) {
  const json::Value* name = params.Find("name");
  if (name == nullptr) return InvalidParams("missing required argument \"name\"");
  if (!name->is_string()) return InvalidParams("argument \"name\" must be of type string");
  NamedCall call{name->as_string(), json::Object::Map()};
  // An explicit null counts as no arguments and leaves the empty object in place; some other value
  // that is not an object is refused.
  if (const json::Value* arguments = params.Find("arguments"); arguments != nullptr && !arguments->is_null()) {
    if (!arguments->is_object()) return InvalidParams("argument \"arguments\" must be of type object");
    call.arguments = arguments->as_object();
  }
  return call;
}

// A linear search that returns the first match, so a later entry with the same name is listed but
// cannot be reached by name. The pointer goes into the vector, and a later Add may move the
// entries and leave it dangling.
template <typename Entry>
const Entry* FindByName(const std::vector<Entry>& entries, std::string_view name) {
  for (const Entry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

json::Value TextContent(std::string text) {
  json::Object item = json::Object::Record();
  item.Set("type", "text");
  item.Set("text", std::move(text));
  return json::Value(std::move(item));
}

}  // namespace

json::Value InputSchema(const std::vector<Arg>& args) {
  json::Object properties = json::Object::Record();
  json::Array required;
  for (const Arg& arg : args) {
    json::Object property = json::Object::Record();
    // An argument that takes every type gets no `type` member, which in JSON Schema means no limit
    // on the type.
    if (arg.type != yaml::JsonType::kAny) property.Set("type", yaml::JsonTypeName(arg.type));
    property.Set("description", arg.description);
    properties.Set(arg.name, std::move(property));
    if (arg.required) required.emplace_back(arg.name);
  }
  json::Object schema = json::Object::Record();
  schema.Set("type", "object");
  schema.Set("properties", std::move(properties));
  // Left out when nothing is required. One required string argument `schema` gives properties with
  // that one entry and required ["schema"]; were it optional, there would be no `required` member.
  if (!required.empty()) schema.Set("required", std::move(required));
  return json::Value(std::move(schema));
}

// Names are not checked for duplicates here.
void ToolRegistry::Add(Tool tool) { tools_.push_back(std::move(tool)); }

const Tool* ToolRegistry::Find(std::string_view name) const { return FindByName(tools_, name); }

json::Value ToolRegistry::List() const {
  json::Array list;
  for (const Tool& tool : tools_) {
    json::Object entry = json::Object::Record();
    entry.Set("name", tool.name);
    entry.Set("description", tool.description);
    // Set for a tool without arguments too, as an object schema with empty properties, whereas the
    // prompt listing drops its empty argument list.
    entry.Set("inputSchema", InputSchema(tool.args));
    list.emplace_back(std::move(entry));
  }
  json::Object result = json::Object::Record();
  result.Set("tools", std::move(list));
  return json::Value(std::move(result));
}

rpc::Reply ToolRegistry::Call(const json::Value& params) const {
  std::expected<NamedCall, rpc::RpcError> call = ReadNamedCall(params);
  if (!call) return std::unexpected(call.error());
  const Tool* tool = Find(call->name);
  // The method itself exists and the name is one of its params, hence invalid params and not an
  // unknown method.
  if (tool == nullptr) return std::unexpected(rpc::RpcError{rpc::kInvalidParams, "Unknown tool: " + call->name});
  if (auto checked = CheckArguments(tool->args, call->arguments, true); !checked) {
    return std::unexpected(checked.error());
  }
  // Every tool's answer or error is turned into the result here: an error
  // is the tool's finding, told as an error result, not a failed request.
  Result<std::string> answer = tool->handler(call->arguments);
  json::Object result = json::Object::Record();
  // Built in place: a braced list would copy the text, which can be large.
  json::Array content;
  // Moving the text out leaves `answer` still holding a value, so the test of `answer` below stays
  // correct after this line.
  content.push_back(TextContent(answer ? std::move(*answer) : answer.error().message()));
  result.Set("content", std::move(content));
  // Set on failure alone; a successful result has no `isError` member.
  if (!answer) result.Set("isError", true);
  return json::Value(std::move(result));
}

void PromptRegistry::Add(Prompt prompt) { prompts_.push_back(std::move(prompt)); }

const Prompt* PromptRegistry::Find(std::string_view name) const { return FindByName(prompts_, name); }

json::Value PromptRegistry::List() const {
  json::Array list;
  for (const Prompt& prompt : prompts_) {
    json::Object entry = json::Object::Record();
    entry.Set("name", prompt.name);
    entry.Set("description", prompt.description);
    if (!prompt.args.empty()) {
      json::Array args;
      for (const Arg& arg : prompt.args) {
        json::Object item = json::Object::Record();
        item.Set("name", arg.name);
        item.Set("description", arg.description);
        // Tells the client what is expected; Get does not hold a call to it.
        item.Set("required", arg.required);
        args.emplace_back(std::move(item));
      }
      entry.Set("arguments", std::move(args));
    }
    list.emplace_back(std::move(entry));
  }
  json::Object result = json::Object::Record();
  result.Set("prompts", std::move(list));
  return json::Value(std::move(result));
}

// Runs the steps of ToolRegistry::Call up to the handler, then builds one JSON message for each
// message the handler returned, in the same order.
rpc::Reply PromptRegistry::Get(const json::Value& params) const {
  std::expected<NamedCall, rpc::RpcError> call = ReadNamedCall(params);
  if (!call) return std::unexpected(call.error());
  const Prompt* prompt = Find(call->name);
  if (prompt == nullptr) return std::unexpected(rpc::RpcError{rpc::kInvalidParams, "Unknown prompt: " + call->name});
  // An absent argument reads as the field's empty value, required or not: a
  // prompt always answers, and its text tells what is missing.
  if (auto checked = CheckArguments(prompt->args, call->arguments, false); !checked) {
    return std::unexpected(checked.error());
  }
  Result<PromptResult> answer = prompt->handler(call->arguments);
  // A prompt result has no error flag as a tool result does, so the handler's failure fails the
  // request.
  if (!answer) return std::unexpected(rpc::RpcError{rpc::kInternalError, answer.error().message()});
  json::Array messages;
  // Taken by non-const reference so that role and text can be moved out; `answer` is local and its
  // messages are not read again.
  for (PromptMessage& message : answer->messages) {
    json::Object item = json::Object::Record();
    item.Set("role", std::move(message.role));
    item.Set("content", TextContent(std::move(message.text)));
    messages.emplace_back(std::move(item));
  }
  json::Object result = json::Object::Record();
  result.Set("description", std::move(answer->description));
  result.Set("messages", std::move(messages));
  return json::Value(std::move(result));
}

}  // namespace plivex::mcp
