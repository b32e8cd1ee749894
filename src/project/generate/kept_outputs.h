#pragma once

// What a run with changes vouches for without making it again: a schema's
// Go files of its own (struct, translation struct, queries, repository)
// that the last run wrote, when neither the schema nor anything it could be
// rendered from changed since. See docs/architecture.md, "What is kept
// between runs".

#include <set>
#include <string>

#include "base/fs.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::project {

struct KeptSinceRecord {
  // When the record of the outputs was written (RecordWrittenAt): a file
  // older than that is as the last run left it.
  Time written_at;
  // The schemas whose files are made again all the same (SchemasAround).
  std::set<std::string> remade;
};

// The changed schemas (`changed`: added, removed, modified, their files
// written since the record) and every schema that could be rendered
// otherwise because of them. A schema is known by its name, its snake-case
// form and its table name, each in any letter case; the schemas a changed
// one names (in its current definition or its `previous` snapshot) join
// the changed ones, and then every current schema whose definition names
// any of those is made again too. Naming is judged on identifier tokens
// of the whole definition, keys and texts alike: a schema that names
// another in any way at all is counted, so it can only count too many.
std::set<std::string> SchemasAround(const schema::SchemaCollection& current, const lock::SnapshotMap* previous,
                                    const std::set<std::string>& changed);

}  // namespace plivex::project
