/*
 * Turns the text of a plain scalar into a tagged value. Resolve settles what the tag alone decides
 * and hands the rest to ResolvePlain, which narrows by first character, then tries the fixed
 * words, timestamps, integers and floats in that order; a text that fits none of them stays a
 * string. The parsers report failure as an empty optional, so a failed step just lets the next one
 * try. ResolveTag runs the same steps for the tag alone, which keeps both answers in agreement.
 * OldBool and IsBase60Float stand apart and do not influence resolution.
 */
#include "yaml/resolve.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "yaml/node.h"

namespace plivex::yaml {
namespace {

// What the first character of a plain scalar says it might be.
enum class Hint { kText, kInMap, kDot, kDigit, kSign };

// A kText answer ends the work in ResolvePlain before the table or the number parsers are
// consulted. Each first character that occurs in kSpecials must therefore get another hint here,
// or its entry would not be reached. Texts with 'y' or 'o' in front match no entry and come out as
// strings after the lookup.
Hint HintOf(std::string_view text) {
  if (text.empty()) return Hint::kInMap;  // the empty text is null
  switch (text[0]) {
    case '+':
    case '-':
      return Hint::kSign;
    case '.':
      return Hint::kDot;
    case 'y': case 'Y': case 'n': case 'N': case 't': case 'T':
    case 'f': case 'F': case 'o': case 'O': case '~':
      return Hint::kInMap;
  }
  if (text[0] >= '0' && text[0] <= '9') return Hint::kDigit;
  return Hint::kText;
}

// The texts with a fixed meaning: 0 null, 1 true, 2 false, 3 NaN, 4 +Inf,
// 5 -Inf.
constexpr std::array<std::pair<std::string_view, int>, 23> kSpecials = {{
    {"", 0}, {"~", 0}, {"null", 0}, {"Null", 0}, {"NULL", 0},
    {"true", 1}, {"True", 1}, {"TRUE", 1},
    {"false", 2}, {"False", 2}, {"FALSE", 2},
    {".nan", 3}, {".NaN", 3}, {".NAN", 3},
    {".inf", 4}, {".Inf", 4}, {".INF", 4},
    {"+.inf", 4}, {"+.Inf", 4}, {"+.INF", 4},
    {"-.inf", 5}, {"-.Inf", 5}, {"-.INF", 5},
}};

// The comparison is exact, so "nULL" and ".nAn" find nothing and end up as text. The kind numbers
// of kSpecials and the cases below must stay in step: a kind without a case would be skipped as if
// the text had not matched.
std::optional<Resolved> LookUpSpecial(std::string_view text) {
  for (const auto& [special, kind] : kSpecials) {
    if (special != text) continue;
    switch (kind) {
      case 0: return Resolved{std::string(kNullTag), Resolved::Null{}};
      case 1: return Resolved{std::string(kBoolTag), true};
      case 2: return Resolved{std::string(kBoolTag), false};
      case 3: return Resolved{std::string(kFloatTag), std::numeric_limits<double>::quiet_NaN()};
      case 4: return Resolved{std::string(kFloatTag), std::numeric_limits<double>::infinity()};
      case 5: return Resolved{std::string(kFloatTag), -std::numeric_limits<double>::infinity()};
    }
  }
  return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of an unsigned number in a base; nothing on a bad digit, an empty
// text or overflow.
std::optional<std::uint64_t> ParseDigits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first character that is no digit of the base and still reports
  // success: "12a" in base 10 gives 12 with end on the 'a'. Only the end check refuses it. A sign
  // is refused as well, since the target is unsigned.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// An unsigned integer with an optional base prefix, as number literals take it: 0x, 0o,
// 0b (either case), or a leading 0 for octal.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text[0] != '0') return ParseDigits(text, 10);
  // A prefix counts only with something after it. "0x" has two characters, so it drops to the
  // octal path below, where "x" is no digit and the result is nothing.
  if (text.size() >= 3) {
    switch (text[1]) {
      case 'x': case 'X': return ParseDigits(text.substr(2), 16);
      case 'o': case 'O': return ParseDigits(text.substr(2), 8);
      case 'b': case 'B': return ParseDigits(text.substr(2), 2);
    }
  }
  // A lone "0" would otherwise leave an empty rest, which ParseDigits refuses.
  if (text.size() == 1) return 0;
  // "0777" reads 777 in base 8, which is 511. "08" gives nothing here, and ResolvePlain then reads
  // it as the float 8.
  return ParseDigits(text.substr(1), 8);
}

// An integer in int64, else (without a sign) in uint64.
std::optional<Resolved> ParseInteger(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  // The sign comes off first because ParseUnsigned takes none; a prefix may follow it, so "-0b101"
  // is -5. A second sign makes the parse fail.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  std::optional<std::uint64_t> magnitude = ParseUnsigned(digits);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The negative range reaches one further than the positive one: 9223372036854775808 is
    // accepted here and becomes the smallest int64. Negating in unsigned arithmetic avoids the
    // signed overflow that value would cause. One more gives nothing, and the text goes on to be
    // read as a float.
    if (*magnitude > kMaxInt + 1) return std::nullopt;
    auto value = static_cast<std::int64_t>(0 - *magnitude);
    return Resolved{std::string(kIntTag), value};
  }
  if (*magnitude <= kMaxInt) return Resolved{std::string(kIntTag), static_cast<std::int64_t>(*magnitude)};
  if (text[0] == '+') return std::nullopt;  // a sign is not allowed in the unsigned range
  return Resolved{std::string(kIntTag), *magnitude};
}

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool IsYamlFloat(std::string_view s) {
  // This check has to come before ParseFloat, because from_chars also accepts words such as "inf"
  // and "nan", which are not numbers in this form.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Moves the shared position i over a run of digits and returns its length, so callers can insist
  // on at least one.
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i - start;
  };
  // A leading point needs digits after it, so "." fails, while after whole digits the fraction may
  // be empty, so "1." passes.
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// A float of the form IsYamlFloat accepts. Out of range is not a float (the
// text stays text); a value too small for a double reads as zero or the
// nearest subnormal.
std::optional<double> ParseFloat(std::string_view s) {
  // from_chars takes no '+', so the sign is removed here and applied to the finished value.
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Valid for out-of-range numbers too: from_chars then still sets end behind the whole number and
  // leaves value untouched.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow too; strtod gives the subnormal or zero.
    // Its locale is the "C" one, as the program never changes it.
    std::string copy(body);
    errno = 0;
    value = std::strtod(copy.c_str(), nullptr);
    // Infinity means the number was too large: "1e400" gives nothing and stays text, while
    // "1e-400" passes as 0.
    if (std::isinf(value)) return std::nullopt;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// "1_0.2_5" becomes "10.25". The copy serves only the number parsers; a text that turns out to be
// no number is returned with its underscores.
std::string WithoutUnderscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

// Reads 1 or 2 digits (exactly `width` when fixed) from s at i.
std::optional<int> Number(std::string_view s, std::size_t& i, int max_width, bool fixed) {
  // The position i moves past the digits read even when the result is nothing. Digits beyond
  // max_width are left in place: "123" with width 2 yields 12 and leaves i on the '3', where the
  // caller's separator check fails.
  int value = 0;
  int width = 0;
  while (width < max_width && i < s.size() && IsDigit(s[i])) {
    value = value * 10 + (s[i] - '0');
    ++i;
    ++width;
  }
  if (width == 0 || (fixed && width != max_width)) return std::nullopt;
  return value;
}

// The month must be 1 to 12, as it indexes the table; IsTimestamp checks that before calling. 2000
// is divisible by 400 and has a February 29, 2001 has none.
int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// The three layouts YAML timestamps take here: a date (2006-1-2); a date and
// time with a zone (2006-1-2T15:4:5.999Z07:00, also "t"); a date and time
// after a blank, without zone.
bool IsTimestamp(std::string_view s) {
  if (s.size() < 5 || s[4] != '-') return false;
  std::size_t i = 0;
  auto year = Number(s, i, 4, true);
  // Indexing without a bounds check is fine here: four digits were read, so i is 4, and the size
  // was checked above.
  if (!year || s[i] != '-') return false;
  ++i;
  auto month = Number(s, i, 2, false);
  if (!month || *month < 1 || *month > 12 || i >= s.size() || s[i] != '-') return false;
  ++i;
  auto day = Number(s, i, 2, false);
  if (!day || *day < 1 || *day > DaysIn(*month, *year)) return false;
  if (i == s.size()) return true;

  const char separator = s[i];
  if (separator != 'T' && separator != 't' && separator != ' ') return false;
  ++i;
  auto hour = Number(s, i, 2, false);
  if (!hour || *hour > 23 || i >= s.size() || s[i] != ':') return false;
  ++i;
  auto minute = Number(s, i, 2, false);
  if (!minute || *minute > 59 || i >= s.size() || s[i] != ':') return false;
  ++i;
  auto second = Number(s, i, 2, false);
  if (!second || *second > 59) return false;
  // The point or comma is consumed only if a digit follows. A bare "43." leaves i on the point,
  // and the checks below then refuse the text.
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && IsDigit(s[i + 1])) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  // After a blank nothing may follow the seconds and their fraction; after 'T' or 't' a zone is
  // required, so "2001-12-14T21:59:43" is text.
  if (separator == ' ') return i == s.size();
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  // The rest must be exactly six characters, as in "-05:00". That length also keeps s[i] and s[i +
  // 3] within the text.
  if (s.size() - i != 6 || (s[i] != '+' && s[i] != '-') || s[i + 3] != ':') return false;
  ++i;
  auto zone_hours = Number(s, i, 2, true);
  ++i;
  auto zone_minutes = Number(s, i, 2, true);
  return zone_hours && zone_minutes && *zone_hours <= 24 && *zone_minutes <= 60;
}

// Resolution of a plain text when the tag leaves it open.
Resolved ResolvePlain(std::string_view text, bool try_timestamp) {
  const Hint hint = HintOf(text);
  if (hint == Hint::kText) return Resolved{std::string(kStrTag), std::string(text)};
  if (auto special = LookUpSpecial(text)) return *special;

  switch (hint) {
    case Hint::kDot:
      if (IsYamlFloat(text)) {
        if (auto value = ParseFloat(text)) return Resolved{std::string(kFloatTag), *value};
      }
      break;
    case Hint::kDigit:
    case Hint::kSign: {
      // Timestamps are tested on the text as written, before underscores are dropped.
      if (try_timestamp && IsTimestamp(text)) return Resolved{std::string(kTimestampTag), std::string(text)};
      const std::string plain = WithoutUnderscores(text);
      // Integers go first because IsYamlFloat accepts plain digits too; "12" would otherwise
      // become a float. Integers too large for 64 bits fall through to the float branch.
      if (auto integer = ParseInteger(plain)) return *integer;
      if (IsYamlFloat(plain)) {
        if (auto value = ParseFloat(plain)) return Resolved{std::string(kFloatTag), *value};
      }
      break;
    }
    default:
      break;
  }
  return Resolved{std::string(kStrTag), std::string(text)};
}

// The empty tag counts as resolvable: it stands for "no tag", and Resolve then takes whatever the
// text yields.
bool IsResolvable(std::string_view tag) {
  return tag.empty() || tag == kStrTag || tag == kBoolTag || tag == kIntTag || tag == kFloatTag ||
         tag == kTimestampTag || tag == kNullTag;
}

}  // namespace

Result<Resolved> Resolve(std::string_view tag, std::string_view text) {
  std::string short_tag = ShortTagOf(tag);
  if (short_tag == "!") short_tag.clear();
  if (!IsResolvable(short_tag)) return Resolved{short_tag, std::string(text)};
  // Returning before ResolvePlain is what keeps "12" or "true" under this tag a string.
  if (short_tag == kStrTag) return Resolved{short_tag, std::string(text)};

  // Under another explicit tag a date is not tried as a timestamp, so "2001-12-14" as !!int fails
  // with a message that calls it !!str.
  Resolved resolved = ResolvePlain(text, short_tag.empty() || short_tag == kTimestampTag);
  if (short_tag.empty() || short_tag == resolved.tag) return resolved;
  // The one conversion between tags: "3" under !!float becomes 3.0. Integers beyond 2^53 may be
  // rounded.
  if (short_tag == kFloatTag && resolved.tag == kIntTag) {
    double value = std::holds_alternative<std::int64_t>(resolved.value)
                       ? static_cast<double>(std::get<std::int64_t>(resolved.value))
                       : static_cast<double>(std::get<std::uint64_t>(resolved.value));
    return Resolved{std::string(kFloatTag), value};
  }
  // Empty text resolves to null, so it also ends here under a tag such as !!int.
  return Fail(fmt::format("yaml: cannot decode {} `{}` as a {}", resolved.tag, text, short_tag), ErrorKind::kInvalid);
}

std::string_view ResolveTag(std::string_view text) {
  const Hint hint = HintOf(text);
  if (hint == Hint::kText) return kStrTag;
  Resolved resolved = ResolvePlain(text, true);
  // Returns the matching constant and not a view of resolved.tag, which would dangle once the
  // local is destroyed.
  for (std::string_view tag : {kNullTag, kBoolTag, kIntTag, kFloatTag, kTimestampTag}) {
    if (resolved.tag == tag) return tag;
  }
  return kStrTag;
}

std::optional<bool> OldBool(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
  static constexpr std::string_view kFalse[] = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
  for (std::string_view t : kTrue) {
    if (t == text) return true;
  }
  for (std::string_view f : kFalse) {
    if (f == text) return false;
  }
  return std::nullopt;
}

// ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
bool IsBase60Float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  ++i;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    // Two digits are taken when the first is 0 to 5, otherwise one. In "1:60" only the '6' is
    // consumed, the '0' is neither colon nor point, and the final length check fails.
    if (i + 1 < s.size() && s[i] >= '0' && s[i] <= '5' && IsDigit(s[i + 1])) {
      i += 2;
    } else if (i < s.size() && IsDigit(s[i])) {
      ++i;
    } else {
      return false;
    }
    ++groups;
  }
  // Without a colon group this is an ordinary number such as "12".
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

}  // namespace plivex::yaml
