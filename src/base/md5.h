#pragma once

#include <string>
#include <string_view>

namespace plivex {

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits. Used to
// shorten names, never for security.
std::string Md5Hex(std::string_view bytes);

}  // namespace plivex
