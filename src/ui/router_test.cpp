/*
 * Checks route matching and query parsing by comparing lines of text. A small table is filled with
 * handlers that answer with their own pattern; Describe runs a lookup, calls the winning handler
 * and flattens pattern and parameters into one line, which is compared with the line a case
 * expects. The query test likewise flattens the parsed pairs. No server is started.
 */
#include "ui/router.h"

#include <string>

#include <gtest/gtest.h>

#include "ui/server.h"

namespace plivex::ui {
namespace {

// A table whose handlers write their own pattern, so a match shows which
// route won.
RouteTable Table() {
  RouteTable table;
  for (const auto& [method, pattern] : std::initializer_list<std::pair<std::string, std::string>>{
           {"GET", "/api/schemas/{name}"},
           {"GET", "/api/db/connections/{name}/ping"},
           {"GET", "/api/db/{connection}/tables/{table}/structure"},
           {"GET", "/api/db/{connection}/tables"},
           {"GET", "/api/db/connections/{name}/tables"},
           {"PUT", "/api/db/{connection}/tables/{table}/rows/{pkCol}/{pkVal}"},
       }) {
    // The pattern is captured by copy, since the list it comes from is gone by the time a handler
    // runs.
    table.Add(method, pattern, [pattern](const ServerContext&, const ApiRequest&, ApiResponse& response) {
      response.body = pattern;
    });
  }
  return table;
}

// Parameters follow in the map's order, sorted by name and not by place in the path, so the PUT
// case expects table after pkVal.
std::string Describe(const RouteTable& table, std::string_view method, std::string_view path) {
  Result<std::optional<RouteTable::Match>> match = table.Find(method, path);
  // The outer result carries a broken escape, the inner optional a path without a route, so the
  // two read differently here.
  if (!match) return "error: " + match.error().message();
  if (!*match) return "none";
  ApiResponse response;
  const ServerContext context;
  (*(*match)->handler)(context, ApiRequest{}, response);
  std::string out = response.body;
  for (const auto& [name, value] : (*match)->params) out += " " + name + "=" + value;
  return out;
}

TEST(RouteTable, MatchesRawSegmentsAndDecodesNamedOnes) {
  const RouteTable table = Table();
  struct Case {
    std::string method;
    std::string path;
    std::string want;
  };
  // Decoding happens once: "a%252Fb" reads "a%2Fb", and "+" stays a plus. An escaped letter in a
  // literal, as in "%73chemas", matches no route.
  const Case cases[] = {
      {"GET", "/api/schemas/User", "/api/schemas/{name} name=User"},
      {"HEAD", "/api/schemas/User", "/api/schemas/{name} name=User"},
      {"POST", "/api/schemas/User", "none"},
      {"GET", "/api/schemas/..%2Fetc", "/api/schemas/{name} name=../etc"},
      {"GET", "/api/schemas/a%252Fb", "/api/schemas/{name} name=a%2Fb"},
      {"GET", "/api/schemas/%E6%8A%95+x", "/api/schemas/{name} name=投+x"},
      {"GET", "/api/schemas/a/b", "none"},
      {"GET", "/api/schemas/", "none"},
      {"GET", "/api/%73chemas/User", "none"},
      {"GET", "/api/schemas/%2", "error: invalid URL escape \"%2\""},
      // A literal segment wins where patterns differ first.
      {"GET", "/api/db/connections/main/ping", "/api/db/connections/{name}/ping name=main"},
      {"GET", "/api/db/connections/tables", "/api/db/{connection}/tables connection=connections"},
      {"GET", "/api/db/connections/main/tables", "/api/db/connections/{name}/tables name=main"},
      {"GET", "/api/db/main/tables/users/structure",
       "/api/db/{connection}/tables/{table}/structure connection=main table=users"},
      {"PUT", "/api/db/main/tables/users/rows/id/a%2Fb",
       "/api/db/{connection}/tables/{table}/rows/{pkCol}/{pkVal} connection=main pkCol=id pkVal=a/b table=users"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(table, c.method, c.path), c.want) << c.method << " " << c.path;
}

TEST(ParseQuery, KeepsEveryPairInOrderAndDecodesOnce) {
  struct Case {
    // Names come out sorted, while values of one name keep target order: "a=1&b=2&a=1&a=0" gives
    // a=1, a=1, a=0, then b=2.
    std::string target;
    std::string want;  // name=value pairs, a line each, in map order
  } cases[] = {
      {"/x", ""},
      {"/x?a=1&b=2&a=1&a=0", "a=1\na=1\na=0\nb=2\n"},
      {"/x?op=%3E%3D&v=a+b%2Bc&&flag&e=", "e=\nflag=\nop=>=\nv=a b+c\n"},
      {"/x?v=%zz%4&w=%2541", "v=%zz%4\nw=%41\n"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const auto& [name, value] : ParseQuery(c.target)) got += name + "=" + value + "\n";
    EXPECT_EQ(got, c.want) << c.target;
  }
}

}  // namespace
}  // namespace plivex::ui
