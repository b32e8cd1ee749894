// `plivex mcp` on hostile input: every line gets an error answer or is
// served, and the end of input ends the server cleanly.

#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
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

// A cloned project whose schema file is a link to /dev/zero: the server
// still answers at once, in the mode of a project it could not load, and
// says which file it refused (a link leading out of the schemas directory).
TEST(McpCommand, ASchemaThatIsNoRegularFileLeavesTheServerAnsweringUnavailable) {
  plivex::testing::TempDir dir;
  dir.Write({{"plivex.yaml", "schemasDir: schemas\n"}, {"schemas/Post.yaml", "properties: {}\n"}});
  ASSERT_EQ(symlink("/dev/zero", dir.Join("schemas/Zero.yaml").c_str()), 0);
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"prompts/get","params":{"name":"review_schema","arguments":{"schema":"Post"}}})"
      "\n";
  RunResult result = RunPlivex({.args = {"mcp"}, .dir = dir.path(), .stdin_text = input});
  EXPECT_THAT(result.out, ::testing::HasSubstr(R"({"jsonrpc":"2.0","id":1,"result":{)"));
  EXPECT_THAT(result.out, ::testing::HasSubstr("Plivex project state is unavailable"));
  EXPECT_THAT(result.out, ::testing::HasSubstr("Zero.yaml: it leads outside"));
  EXPECT_EQ(result.status, 0);
}

// With the configuration elsewhere, its packages lie relative to the
// configuration file and the schemas directory to the working directory, as
// for every command but `gui`; the loader's warning goes to standard error,
// never into the protocol.
TEST(McpCommand, ServesPackagesBesideTheConfigurationAndWarnsOnStandardError) {
  plivex::testing::TempDir dir;
  dir.Write({{"conf/plivex.yaml",
              "schemasDir: schemas\npackages:\n  - name: sso\n    schemasDir: pkg\n    inline: true\n"},
             {"conf/pkg/Session.yaml", "properties: {}\n"},
             {"schemas/Post.yaml", "properties: {}\n"},
             {"schemas/Extra.yaml", "kind: extend\ntarget: Ghost\n"}});
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"plivex_list_schemas","arguments":{}}})"
      "\n";
  RunResult result = RunPlivex({.args = {"-c", "conf/plivex.yaml", "mcp"}, .dir = dir.path(), .stdin_text = input});
  EXPECT_THAT(result.out, ::testing::HasSubstr(R"(# Schemas (3))"));
  EXPECT_THAT(result.out, ::testing::HasSubstr(R"(| Session | object | sessions |  |  | sso | 0 |)"));
  EXPECT_THAT(result.out, ::testing::HasSubstr(R"(| Post | object | posts |  |  | - | 0 |)"));
  EXPECT_THAT(result.err, ::testing::HasSubstr("[Extra] kind: extend target \"Ghost\" is not resolvable"));
  EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("not resolvable")));
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace plivex::cli
