#pragma once

// The API's route table. Routes are matched on the raw request target, one
// path segment at a time, before anything is decoded: an encoded slash
// ("%2F") therefore stays inside its segment and can never make a path
// climb or reach another route. A named segment ({name}) is percent-decoded
// once after matching and handed to the handler as it then reads.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace plivex::ui {

struct ServerContext;

// One API request as a handler sees it.
struct ApiRequest {
  std::string method = {};
  std::map<std::string, std::string, std::less<>> params = {};  // named segments, decoded
  std::multimap<std::string, std::string> query = {};            // query parameters, decoded
  std::string body = {};

  // The named segment; "" when the route has none of that name.
  const std::string& Param(std::string_view name) const;
  // The first query parameter of that name, if any.
  std::optional<std::string> Query(std::string_view name) const;
};

// One API answer: a status and a body of the given content type.
struct ApiResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body = {};
};

// Every API handler answers through these two. WriteJson writes the value as
// compact JSON and a line break; an encoding failure (a NaN, say) becomes a
// 500 error answer instead of a half-written body.
void WriteJson(ApiResponse& response, int status, const json::Value& value);
// {"error": message}.
void WriteError(ApiResponse& response, int status, std::string_view message);

// A handler reads the shared context only; it never prints.
using ApiHandler = std::function<void(const ServerContext& sc, const ApiRequest& request, ApiResponse& response)>;

// What a handler answers when it succeeds: a status and a JSON body.
struct ApiAnswer {
  int status = 200;
  json::Value body = {};
  // The body written already, as WriteJson writes it (a line of compact
  // JSON), for an answer kept while the project stays as it is; when set,
  // `body` is not used.
  std::shared_ptr<const std::string> text = {};
};

// The API's handlers: each decodes its request, asks the project service or
// the database registry, and returns its answer or an error.
using AnsweringHandler = std::function<Result<ApiAnswer>(const ServerContext& sc, const ApiRequest& request)>;

// The status of an error answer; the one place where errors become
// statuses: kInvalid 400, kNotFound 404, kExists and kConflict 409, every
// other kind 500. The kind is the outermost one in the error's chain that is
// not kOther, so a wrap that only adds context answers as its cause does.
int StatusOf(const Error& error);

// The text WriteJson writes for a value: compact JSON and a line break.
Result<std::string> JsonLine(const json::Value& value);

// The route handler that answers what `handler` returns: its answer, or
// {"error": message} with the error's status.
ApiHandler Answering(AnsweringHandler handler);

// Method and path pattern to handler. Built once before the server starts,
// then only read (safe to share between request threads).
class RouteTable {
 public:
  // `pattern` is "/"-separated; a segment "{x}" matches one whole non-empty
  // segment. A GET route also answers HEAD.
  void Add(std::string method, std::string_view pattern, ApiHandler handler);

  struct Match {
    const ApiHandler* handler = nullptr;
    std::map<std::string, std::string, std::less<>> params;
  };
  // The route for a method and raw path (the request target without its
  // query). Where several patterns match, the one with a literal segment at
  // the first place where they differ wins. Nothing when no route takes the
  // request. A matched named segment with a broken percent escape fails
  // with "invalid URL escape %q" (kind kInvalid).
  Result<std::optional<Match>> Find(std::string_view method, std::string_view raw_path) const;

  std::size_t size() const { return routes_.size(); }

 private:
  struct Segment {
    std::string text;
    bool named = false;
  };
  struct Route {
    std::string method;
    std::vector<Segment> segments;
    ApiHandler handler;
  };
  std::vector<Route> routes_;
};

// The API: every route of the schema, ER, history and database handlers
// (and of any other handler file that adds its own with an Add...Routes
// function).
RouteTable ApiRoutes();

// The routes of each handler file.
void AddSchemaRoutes(RouteTable& routes);   // handlers.cpp
void AddERRoutes(RouteTable& routes);       // er.cpp
void AddHistoryRoutes(RouteTable& routes);  // history.cpp
void AddDBRoutes(RouteTable& routes);       // db_handlers.cpp

// Routes one API request as the server does, the query taken from the raw
// target: the handler's answer, a 400 answer for a broken escape in the
// path, or nothing when no route takes the request.
std::optional<ApiResponse> Dispatch(const RouteTable& routes, const ServerContext& sc, std::string_view method,
                                    std::string_view target, std::string body);

// Decodes %XX escapes once; "+" stays as it is (it is no blank in a path).
// Fails on a "%" not followed by two hexadecimal digits.
Result<std::string> DecodePathSegment(std::string_view segment);

// The query of a raw request target ("?a=1&b=2"), each name and value
// decoded once ("+" is a blank there; a broken escape stays as written).
// Every pair is kept, in target order, also one repeated whole: a repeated
// name carries one item each time (the filters of a table page).
std::multimap<std::string, std::string> ParseQuery(std::string_view target);

}  // namespace plivex::ui
