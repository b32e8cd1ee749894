/*
 * Parses CIDR text by cutting it at the slash, reading the address as a dotted quad or else as
 * IPv6, and then checking the prefix length. The address parsers eat their text from the front,
 * with ReadNumber telling them how many characters each number took. They report failure as an
 * empty optional, which ParseCIDR turns into one error message carrying the whole input.
 */
#include "validation/cidr.h"

#include <optional>
#include <string>

namespace plivex::validation {
namespace {

// Numbers this large are refused outright, which keeps the arithmetic far
// from overflow whatever the number of digits.
constexpr int kTooBig = 0xFFFFFF;

// The length is kept beside the value because the value alone cannot tell "0" from "00", and
// because callers need it to step past the digits.
struct Number {
  int value = 0;
  std::size_t length = 0;  // characters read
};

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading number of `text` in the base; none without a digit or when it
// grows too big.
std::optional<Number> ReadNumber(std::string_view text, int base) {
  Number number;
  for (; number.length < text.size(); ++number.length) {
    const int digit = DigitValue(text[number.length], base);
    if (digit < 0) break;
    // The value before this step is below kTooBig, so even in base 16 the result stays under 2^28.
    // Leading zeros add nothing, so any number of them is accepted here.
    number.value = number.value * base + digit;
    if (number.value >= kTooBig) return std::nullopt;
  }
  if (number.length == 0) return std::nullopt;
  return number;
}

// Four decimal parts of 0 to 255 separated by dots; "0" alone may start
// with a zero.
std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (text.empty()) return std::nullopt;
    if (i > 0) {
      if (text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    const std::optional<Number> part = ReadNumber(text, 10);
    if (!part || part->value > 0xFF) return std::nullopt;
    // `text` still begins with this part, so its front is the part's first digit: "010" is
    // refused, "0" passes.
    if (part->length > 1 && text.front() == '0') return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(part->value);
    text.remove_prefix(part->length);
  }
  if (!text.empty()) return std::nullopt;
  return bytes;
}

// Hex groups separated by ":", at most one "::" standing for one or more
// zero groups, and optionally a dotted quad in the last 32 bits.
std::optional<std::array<std::uint8_t, 16>> ParseIPv6(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  // Byte offset at which the "::" was met, or -1 while there was none.
  int ellipsis = -1;
  if (text.starts_with("::")) {
    ellipsis = 0;
    text.remove_prefix(2);
    if (text.empty()) return bytes;
  }
  int i = 0;
  while (i < 16) {
    const std::optional<Number> group = ReadNumber(text, 16);
    if (!group || group->value > 0xFFFF) return std::nullopt;
    if (group->length < text.size() && text[group->length] == '.') {
      // Without a "::" to fill the gap, the quad has to follow exactly six groups, or 12 bytes.
      if (ellipsis < 0 && i != 12) return std::nullopt;
      if (i + 4 > 16) return std::nullopt;
      const auto quad = ParseIPv4(text);
      if (!quad) return std::nullopt;
      std::copy(quad->begin(), quad->end(), bytes.begin() + i);
      text = {};
      i += 4;
      break;
    }
    bytes[i] = static_cast<std::uint8_t>(group->value >> 8);
    bytes[i + 1] = static_cast<std::uint8_t>(group->value);
    i += 2;
    text.remove_prefix(group->length);
    if (text.empty()) break;
    // A single colon at the end is refused, which also guarantees a character to look at after the
    // colon is removed.
    if (text.front() != ':' || text.size() == 1) return std::nullopt;
    text.remove_prefix(1);
    if (text.front() == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = i;
      text.remove_prefix(1);
      if (text.empty()) break;
    }
  }
  if (!text.empty()) return std::nullopt;
  if (i < 16) {
    if (ellipsis < 0) return std::nullopt;
    const int shift = 16 - i;
    // Moves the groups after the "::" to the end, last byte first so that overlapping moves lose
    // nothing. For 2001:db8::7, i is 6 and ellipsis 4, so shift is 10 and bytes 4 and 5 go to 14
    // and 15; the next loop then clears bytes 4 to 13.
    for (int j = i - 1; j >= ellipsis; --j) bytes[j + shift] = bytes[j];
    for (int j = ellipsis + shift - 1; j >= ellipsis; --j) bytes[j] = 0;
  } else if (ellipsis >= 0) {
    // All 16 bytes were written out, which leaves the "::" no group to stand for.
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

Result<Network> ParseCIDR(std::string_view text) {
  auto invalid = [&] { return Fail("invalid CIDR address: " + std::string(text), ErrorKind::kInvalid); };
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return invalid();
  const std::string_view address = text.substr(0, slash);
  const std::string_view prefix = text.substr(slash + 1);

  Network network;
  if (const auto quad = ParseIPv4(address)) {
    network.is_ipv4 = true;
    network.address[10] = network.address[11] = 0xFF;
    std::copy(quad->begin(), quad->end(), network.address.begin() + 12);
  } else if (const auto bytes = ParseIPv6(address)) {
    network.address = *bytes;
  } else {
    return invalid();
  }
  const std::optional<Number> length = ReadNumber(prefix, 10);
  if (!length || length->length != prefix.size() || length->value > (network.is_ipv4 ? 32 : 128)) return invalid();
  network.prefix_length = length->value;
  return network;
}

}  // namespace plivex::validation
