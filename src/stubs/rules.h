#pragma once

#include <string>
#include <string_view>

#include "embed/embed.h"

// The standing instructions for AI coding assistants that `init` and
// `generate` write into a project: the rules pages built into the program,
// joined in the order of their two-digit name prefixes, with the project's
// schemas directory and lock file path filled in.
//
// Every function reads the tree afresh on each call and is thread-safe.

namespace plivex::stubs {

// The shipped rules tree (pages such as "01-architecture.md" at its root).
const embed::Tree& RulesTree();

// The pages at the root of the tree whose names end with ".md", in name
// order, each trimmed of white space and separated by one empty line, with
// the placeholders replaced (ReplaceVars). Other entries and pages that
// cannot be read are skipped; a tree that cannot be listed gives "".
std::string AIRules(std::string_view schemas_dir, std::string_view lock_file_path,
                    const embed::Tree& tree = RulesTree());

// Replaces "{{.SchemasDir}}" and "{{.LockFilePath}}" in one pass from left
// to right; the inserted texts are not searched again.
std::string ReplaceVars(std::string_view text, std::string_view schemas_dir, std::string_view lock_file_path);

}  // namespace plivex::stubs
