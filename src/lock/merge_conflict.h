#pragma once

// A file git could not merge holds both sides between conflict markers
// ("<<<<<<< ours", "=======", ">>>>>>> theirs", and with diff3 a
// "||||||| base" part). The run's own records read such a file as both
// sides rather than refusing it.

#include <optional>
#include <string>
#include <string_view>

namespace plivex::lock {

// Whether a line of the text begins with a conflict marker.
bool HasConflictMarkers(std::string_view text);

struct ConflictSides {
  std::string ours;
  std::string theirs;
};

// The text as each side had it: the lines outside the markers, with the
// side's own part of each conflict (the base part of diff3 goes). None when
// the text holds no markers or they do not nest as git writes them.
std::optional<ConflictSides> SplitConflict(std::string_view text);

}  // namespace plivex::lock
