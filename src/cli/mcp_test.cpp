// `plivex mcp` on hostile input: every line gets an error answer or is
// served, and the end of input ends the server cleanly.

#include <string>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace plivex::cli {
namespace {

using plivex::testing::RunPlivex;
using plivex::testing::RunResult;

TEST(McpCommand, AnswersHostileLinesAndEndsWithItsInput) {
  const std::string ping = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  std::string input;
  input += std::string(50 << 20, 'x') + "\n";                                 // a 50 MB line
  input += std::string(100'000, '[') + std::string(100'000, ']') + "\n";      // 100,000 levels deep
  input += "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"a\":\"\xc3\x28\"}}\n";  // bad UTF-8
  input += ping + "\n";
  input += R"({"jsonrpc":"2.0","id":3,"method":"ping"})";  // cut off: no line break
  plivex::testing::TempDir dir;  // no plivex.yaml: the server still serves
  RunResult result = RunPlivex({.args = {"mcp"}, .dir = dir.path(), .stdin_text = input});
  EXPECT_EQ(result.out,
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error: message longer than "
            "16777216 bytes\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace plivex::cli
