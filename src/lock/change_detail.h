#pragma once

// What the generators and commands read out of a recorded change. A change
// comes either straight from a diff (its values are records) or read back
// from a lock file (its values are the JSON as written); these accessors
// give the same answer for both, and an empty one for a value of another
// shape, so that a hand-edited lock cannot make a reader fail.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::lock {

// The property record of a property change's `from` or `to`.
std::optional<PropertySnapshot> PropertyOf(const ChangeValue& value);
// The index record of an index change's `from` or `to`.
std::optional<IndexSnapshot> IndexOf(const ChangeValue& value);
// The texts of a list of names (primary_key_changed); other elements are
// skipped, and anything but a list gives none.
std::vector<std::string> NamesOf(const ChangeValue& value);
// The text a value holds (connection_moved); "" for anything else.
std::string TextOf(const ChangeValue& value);

// The old name of a renamed property (the "from" detail); "" when the
// change carries none.
std::string RenamedFrom(const SchemaChange& change);
// Whether the detail `attribute` of a modification says its `side`
// ("from" or "to") was true: DetailIsTrue(change, "unique", "to").
bool DetailIsTrue(const SchemaChange& change, std::string_view attribute, std::string_view side);

}  // namespace plivex::lock
