/*
 * Takes a text with git's conflict markers apart into the two texts it was merged from.
 * ForEachLine hands out the lines, MarkerOf classes each one, and SplitConflict moves from part to
 * part on the markers while it copies the other lines to one side or both. HasConflictMarkers only
 * asks for an opening marker, so a text may pass it and still not split.
 */
#include "lock/merge_conflict.h"

namespace plivex::lock {
namespace {

enum class Marker { kNone, kOurs, kBase, kTheirs, kEnd };

// Git writes seven marker characters, then a blank and a label, or the
// line ends ("=======" always ends it).
Marker MarkerOf(std::string_view line) {
  // With the '\r' of a CRLF line left on, "=======" would not compare equal.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto marked = [&](char c) {
    return line.size() >= 7 && line.substr(0, 7) == std::string(7, c) && (line.size() == 7 || line[7] == ' ');
  };
  if (marked('<')) return Marker::kOurs;
  if (marked('|')) return Marker::kBase;
  if (line == "=======") return Marker::kTheirs;
  if (marked('>')) return Marker::kEnd;
  return Marker::kNone;
}

template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // The line break stays on the line, so what SplitConflict appends is the text byte for byte.
    const std::string_view line = end == std::string_view::npos ? text : text.substr(0, end + 1);
    each(line);
    text.remove_prefix(line.size());
  }
}

}  // namespace

bool HasConflictMarkers(std::string_view text) {
  bool found = false;
  ForEachLine(text, [&](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (MarkerOf(line) == Marker::kOurs) found = true;
  });
  return found;
}

std::optional<ConflictSides> SplitConflict(std::string_view text) {
  ConflictSides sides;
  Marker in = Marker::kNone;  // the part being read
  bool any = false, broken = false;
  ForEachLine(text, [&](std::string_view line) {
    std::string_view bare = line;
    if (bare.ends_with('\n')) bare.remove_suffix(1);
    const Marker marker = MarkerOf(bare);
    switch (marker) {
      case Marker::kOurs:
        // Once set, `broken` stays set: a later well-formed conflict does not mend the text.
        broken |= in != Marker::kNone;
        in = Marker::kOurs;
        any = true;
        return;
      case Marker::kBase:
        broken |= in != Marker::kOurs;
        in = Marker::kBase;
        return;
      case Marker::kTheirs:
        broken |= in != Marker::kOurs && in != Marker::kBase;
        in = Marker::kTheirs;
        return;
      case Marker::kEnd:
        broken |= in != Marker::kTheirs;
        in = Marker::kNone;
        return;
      case Marker::kNone:
        break;
    }
    // The base part matches neither test, so it goes to no side.
    if (in == Marker::kNone || in == Marker::kOurs) sides.ours.append(line);
    if (in == Marker::kNone || in == Marker::kTheirs) sides.theirs.append(line);
  });
  if (!any || broken || in != Marker::kNone) return std::nullopt;
  return sides;
}

}  // namespace plivex::lock
