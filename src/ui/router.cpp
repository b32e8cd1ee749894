/*
 * Turns a raw request target into a handler call, and the handler's outcome into a status and
 * body. Patterns are split into segments when added; a lookup splits the path the same way, picks
 * one route and only then decodes its named segments. Dispatch runs the lookup, parses the query
 * from the same target and calls the handler, which fills the response. Errors returned through
 * Answering get their status from StatusOf.
 */
#include "ui/router.h"

#include <fmt/format.h>

#include "base/format.h"
#include "json/encode.h"

namespace plivex::ui {
namespace {

// Empty parts are kept: "/api/schemas/" gives "api", "schemas" and "", and "/" gives a single "".
// The result thus has at least one part. The parts are views into `path`, whose text must outlive
// them.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    const std::size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hexadecimal digits after it is copied as text. Decoded characters are not
// looked at again: "%2541" becomes "%41", not "A".
std::string DecodeQueryPart(std::string_view part) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '+') {
      out += ' ';
    } else if (part[i] == '%' && i + 2 < part.size() && HexDigit(part[i + 1]) >= 0 && HexDigit(part[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(part[i + 1]) * 16 + HexDigit(part[i + 2]));
      i += 2;
    } else {
      out += part[i];
    }
  }
  return out;
}

}  // namespace

const std::string& ApiRequest::Param(std::string_view name) const {
  // Static, so that the returned reference stays valid when the name is missing; a found value
  // lives only as long as the request.
  static const std::string kEmpty;
  auto it = params.find(name);
  return it == params.end() ? kEmpty : it->second;
}

std::optional<std::string> ApiRequest::Query(std::string_view name) const {
  auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

Result<std::string> JsonLine(const json::Value& value) { return json::EncodeLine(value); }

void WriteJson(ApiResponse& response, int status, const json::Value& value) {
  Result<std::string> body = JsonLine(value);
  if (!body) {
    WriteError(response, 500, body.error().message());
    return;
  }
  response.status = status;
  response.content_type = "application/json";
  response.body = std::move(*body);
}

void WriteError(ApiResponse& response, int status, std::string_view message) {
  json::Object object = json::Object::Record();
  object.Set("error", std::string(message));
  response.status = status;
  response.content_type = "application/json";
  // A record of one text cannot fail to encode.
  response.body = json::EncodeLine(json::Value(std::move(object))).value_or("{}\n");
}

int StatusOf(const Error& error) {
  ErrorKind kind = ErrorKind::kOther;
  // A kOther error wrapping a kNotFound one moves one step down the chain and answers 404; a chain
  // of kOther alone runs to its end and answers 500.
  for (const Error* e = &error; e != nullptr && kind == ErrorKind::kOther; e = e->cause()) kind = e->kind();
  switch (kind) {
    case ErrorKind::kInvalid:
      return 400;
    case ErrorKind::kNotFound:
      return 404;
    case ErrorKind::kExists:
    case ErrorKind::kConflict:
      return 409;
    case ErrorKind::kOther:
    case ErrorKind::kCancelled:
    case ErrorKind::kTimeout:
    case ErrorKind::kChangesPending:
    case ErrorKind::kInternal:
      break;
  }
  return 500;
}

ApiHandler Answering(AnsweringHandler handler) {
  return [handler = std::move(handler)](const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
    Result<ApiAnswer> answer = handler(sc, request);
    if (!answer) return WriteError(response, StatusOf(answer.error()), answer.error().message());
    if (!answer->text) return WriteJson(response, answer->status, answer->body);
    response.status = answer->status;
    response.content_type = "application/json";
    response.body = *answer->text;
  };
}

RouteTable ApiRoutes() {
  RouteTable routes;
  AddSchemaRoutes(routes);
  AddERRoutes(routes);
  AddHistoryRoutes(routes);
  AddDBRoutes(routes);
  return routes;
}

std::optional<ApiResponse> Dispatch(const RouteTable& routes, const ServerContext& sc, std::string_view method,
                                    std::string_view target, std::string body) {
  ApiResponse response;
  const std::string_view path = target.substr(0, target.find('?'));
  Result<std::optional<RouteTable::Match>> match = routes.Find(method, path);
  if (!match) {
    WriteError(response, 400, match.error().message());
    return response;
  }
  if (!*match) return std::nullopt;
  const ApiRequest request{.method = std::string(method),
                           .params = std::move((*match)->params),
                           .query = ParseQuery(target),
                           .body = std::move(body)};
  (*(*match)->handler)(sc, request, response);
  return response;
}

void RouteTable::Add(std::string method, std::string_view pattern, ApiHandler handler) {
  Route route{.method = std::move(method), .segments = {}, .handler = std::move(handler)};
  for (std::string_view part : SplitPath(pattern)) {
    // "{name}" has six characters and keeps the inner four; "{}" is too short and stays a literal.
    const bool named = part.size() > 2 && part.front() == '{' && part.back() == '}';
    route.segments.push_back({.text = std::string(named ? part.substr(1, part.size() - 2) : part), .named = named});
  }
  routes_.push_back(std::move(route));
}

Result<std::optional<RouteTable::Match>> RouteTable::Find(std::string_view method, std::string_view raw_path) const {
  const std::vector<std::string_view> parts = SplitPath(raw_path);
  const Route* best = nullptr;
  for (const Route& route : routes_) {
    // A HEAD request is taken by GET routes too; through Dispatch the handler still sees the
    // method "HEAD".
    if (route.method != method && !(method == "HEAD" && route.method == "GET")) continue;
    if (route.segments.size() != parts.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < parts.size() && matches; ++i) {
      const Segment& segment = route.segments[i];
      matches = segment.named ? !parts[i].empty() : segment.text == parts[i];
    }
    if (!matches) continue;
    if (best == nullptr) {
      best = &route;
      continue;
    }
    // The more specific pattern: a literal where the other names a segment.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Both routes fit the same parts, so equal kinds of segment decide nothing here. If no place
      // differs in kind, the route added first stays.
      if (best->segments[i].named == route.segments[i].named) continue;
      if (!route.segments[i].named) best = &route;
      break;
    }
  }
  if (best == nullptr) return std::nullopt;
  // Points into `routes_`: a later Add may move the routes and leave it dangling.
  Match match{.handler = &best->handler, .params = {}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!best->segments[i].named) continue;
    // Decoding waits until a route is chosen, so a broken escape in a path that no route takes
    // gives no match, not an error.
    Result<std::string> decoded = DecodePathSegment(parts[i]);
    if (!decoded) return Fail(decoded.error());
    match.params[best->segments[i].text] = std::move(*decoded);
  }
  return match;
}

Result<std::string> DecodePathSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    // Positions past the end count as non-digits, so "%2" at the end of a segment fails and the
    // message quotes just those two characters.
    const int high = i + 1 < segment.size() ? HexDigit(segment[i + 1]) : -1;
    const int low = i + 2 < segment.size() ? HexDigit(segment[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return Fail(fmt::format("invalid URL escape {}", Quote(segment.substr(i, 3))), ErrorKind::kInvalid);
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::multimap<std::string, std::string> ParseQuery(std::string_view target) {
  std::multimap<std::string, std::string> query;
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return query;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    // Pairs are cut at the raw '&' and '=' before decoding, so "a=x%26y" stays one pair with the
    // value "x&y".
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c". A pair without one gets an empty
    // value, the same as "flag=". Equal names keep insertion order in a multimap.
    query.emplace(DecodeQueryPart(pair.substr(0, eq)),
                  eq == std::string_view::npos ? std::string() : DecodeQueryPart(pair.substr(eq + 1)));
  }
  return query;
}

}  // namespace plivex::ui
