#pragma once

// The Bun repositories of a Go target: one shared not-found error and, per
// object schema with an automatic id, a type with Get, Insert, Update,
// Delete and List over the schema's domain struct. Repository files always
// use Bun, whatever the target's Bun setting.

#include <string>
#include <vector>

#include "generator/golang/options.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

// errors.go first, then one file per schema of `ordered` that gets a
// repository, in that order. Empty when the options name no repository
// directory. A repository `kept` vouches for comes unrendered
// (GeneratedFile::kept).
std::vector<GeneratedFile> GenerateRepoFiles(const std::vector<const schema::LoadedSchema*>& ordered,
                                             const GoGenerateOptions& options, const KeptFile& kept = {});

// An object schema that is not externally managed and has an automatic id
// key: every query of a repository addresses its row by that key.
bool ShouldEmitRepo(const schema::LoadedSchema& schema);

// Where GenerateRepoFiles puts the schema's repository.
std::string RepoFilePath(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

// The object schemas of `ordered` that get no repository only because they
// have no id key, in that order; empty when the options name no repository
// directory. A run tells the user about these, since the file they may
// expect is missing on purpose.
std::vector<std::string> SchemasWithoutRepo(const std::vector<const schema::LoadedSchema*>& ordered,
                                            const GoGenerateOptions& options);

}  // namespace plivex::generator::golang
