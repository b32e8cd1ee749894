/*
 * Finds an offset's zero-based line by binary search in the sorted line starts, for LineTable.
 */
#include "generator/golang/format/source.h"

#include <algorithm>

namespace plivex::generator::golang::format {

int LineTable::Index(Pos pos) const {
  auto after = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<int>(after - starts_.begin()) - 1;
}

}  // namespace plivex::generator::golang::format
