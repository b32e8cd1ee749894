#pragma once

#include <string_view>

namespace plivex {

// The program version: printed by the banner and `version`, reported by the
// MCP server, and compared by major number with the external Node tool's.
inline constexpr std::string_view kVersion = "5.9.8";

}  // namespace plivex
