#pragma once

// Address ranges in CIDR notation, as policy conditions write them
// (`$ip in cidr(10.0.0.0/8)`).

#include <array>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace plivex::validation {

struct Network {
  // The address as written, IPv4 in its IPv6-mapped form (::ffff:a.b.c.d).
  // Host bits are kept: 10.0.0.1/8 is a valid range.
  std::array<std::uint8_t, 16> address{};
  int prefix_length = 0;
  bool is_ipv4 = false;  // the address was written as a dotted quad

  friend bool operator==(const Network&, const Network&) = default;
};

// Parses "<address>/<prefix length>". The address is a dotted quad of four
// decimal parts up to 255 without leading zeros, or an IPv6 address (hex
// groups, one "::", optionally ending in a dotted quad; no zone); the prefix
// is decimal digits alone, at most 32 for a dotted quad and 128 otherwise.
// Fails (kInvalid) with "invalid CIDR address: <text>".
Result<Network> ParseCIDR(std::string_view text);

}  // namespace plivex::validation
