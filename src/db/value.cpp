/*
 * Converts database values, given as numbers or as text, to JSON values without silently losing
 * integer digits, and rewrites bytes as base64 and dates as RFC 3339. Integer and double text is
 * parsed first and then goes through the same functions as native numbers, so both follow one set
 * of limits. The date parser eats its view from the front with small helpers that report failure,
 * and leaves the remainder to the zone parser. Nothing is kept between calls.
 */
#include "db/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace plivex::db {
namespace {

// A double has 53 significant bits: 2^53 + 1, or 9007199254740993, would read back as
// 9007199254740992.
constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Takes `count` digits from the front of `text`.
bool TakeDigits(std::string_view& text, std::size_t count, std::string_view& out) {
  // The size is tested first because substr shortens silently, and "5" would then pass as two
  // digits. On failure `text` is not consumed; on success `out` points into the caller's buffer.
  if (text.size() < count || !AllDigits(text.substr(0, count))) return false;
  out = text.substr(0, count);
  text.remove_prefix(count);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "Z", "", "+HH", "+HHMM", "+HH:MM" or "+HH:MM:00" as RFC 3339's zone.
std::optional<std::string> Zone(std::string_view text) {
  if (text.empty() || text == "Z") return "Z";
  const char sign = text.front();
  if (sign != '+' && sign != '-') return std::nullopt;
  text.remove_prefix(1);
  std::string_view hours;
  std::string_view minutes = "00";
  if (!TakeDigits(text, 2, hours)) return std::nullopt;
  if (!text.empty()) {
    // The result is ignored because the colon is optional: "+0530" and "+05:30" both give
    // "+05:30".
    TakeChar(text, ':');
    if (!TakeDigits(text, 2, minutes)) return std::nullopt;
    // An RFC 3339 offset has no seconds, so "+05:30:15" is refused rather than rounded.
    if (!text.empty() && text != ":00") return std::nullopt;
  }
  // "-00" ends up here too, so a zero offset has one spelling.
  if (hours == "00" && minutes == "00") return "Z";
  // Appended: GCC 12 warns (-Wrestrict, wrongly) on the sum of strings at -O2.
  std::string zone(1, sign);
  return zone.append(hours).append(":").append(minutes);
}

}  // namespace

json::Value IntegerValue(std::int64_t value) {
  // Testing both bounds avoids negating the smallest int64, which would overflow.
  if (value > kExactLimit || value < -kExactLimit) return json::Value(std::to_string(value));
  return json::Value(value);
}

json::Value UnsignedValue(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(kExactLimit)) return json::Value(std::to_string(value));
  return json::Value(static_cast<std::int64_t>(value));
}

// The sign picks the parser, so that values from 2^63 to 2^64 - 1 are still read as integers. The
// whole text must be consumed: "12a", "+5", empty text and numbers out of range fall through and
// stay as they came.
json::Value IntegerTextValue(std::string_view text) {
  const char* end = text.data() + text.size();
  if (!text.empty() && text.front() == '-') {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc() && ptr == end) return IntegerValue(value);
  } else {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc() && ptr == end) return UnsignedValue(value);
  }
  return json::Value(text);
}

json::Value DoubleValue(double value) {
  if (!std::isfinite(value)) return json::Value(nullptr);
  return json::Value(value);
}

json::Value DoubleTextValue(std::string_view text) {
  // strtod also reads "NaN" and "Infinity", which become null.
  std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // Trailing characters, as in "1.5x", keep the text. Empty text needs its own test, since strtod
  // then stops at the start, which is also the end.
  if (copy.empty() || end != copy.c_str() + copy.size()) return json::Value(text);
  return DoubleValue(value);
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts, a byte of 0x80 or more could be sign-extended and spoil the bits above
    // it.
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: "f" is 0x660000, giving digits 25 and 32, then two pads,
    // "Zg==".
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded, by at most two characters. Any other '=' reaches digit(),
    // gets -1 and rejects the text.
    const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    unsigned n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const int d = j < 4 - padding ? digit(text[i + j]) : 0;
      if (d < 0) return std::nullopt;
      n = n << 6 | static_cast<unsigned>(d);
    }
    // Bits the padding drops must be zero, so that one text stands for one
    // value and reads back as it was written.
    if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>(n >> 16);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::optional<std::string> RFC3339(std::string_view text) {
  // The defaults turn a bare date into midnight.
  std::string_view year, month, day, hour = "00", minute = "00", second = "00";
  // The calls must stay in this order, as each one consumes what it matched.
  if (!TakeDigits(text, 4, year) || !TakeChar(text, '-') || !TakeDigits(text, 2, month) || !TakeChar(text, '-') ||
      !TakeDigits(text, 2, day)) {
    return std::nullopt;
  }
  std::string fraction;
  if (!text.empty() && (text.front() == ' ' || text.front() == 'T')) {
    text.remove_prefix(1);
    if (!TakeDigits(text, 2, hour) || !TakeChar(text, ':') || !TakeDigits(text, 2, minute) ||
        !TakeChar(text, ':') || !TakeDigits(text, 2, second)) {
      return std::nullopt;
    }
    if (TakeChar(text, '.')) {
      std::size_t n = 0;
      while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
      if (n == 0) return std::nullopt;
      // Trailing zeros are trimmed below: "120" becomes "12", and "000000" becomes empty, which
      // drops the dot as well.
      fraction = std::string(text.substr(0, n));
      text.remove_prefix(n);
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    }
  }
  // Whatever is left must be a complete zone, so stray trailing text is refused here.
  std::optional<std::string> zone = Zone(text);
  if (!zone) return std::nullopt;
  std::string out;
  out.append(year).append("-").append(month).append("-").append(day);
  out.append("T").append(hour).append(":").append(minute).append(":").append(second);
  if (!fraction.empty()) out.append(".").append(fraction);
  out += *zone;
  return out;
}

}  // namespace plivex::db
