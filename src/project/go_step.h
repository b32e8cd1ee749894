#pragma once

// The Go targets step of a generate run (`codegen.go`).

#include "base/error.h"
#include "project/stage.h"

namespace plivex::project {

// Unless `migrations_only`: generates and writes each enabled Go target, in
// configuration order, through the run's transaction, reporting
// "Go [<name>]: <n> file(s) written to <root>" for each (and, with verbose,
// every file). The first failure ends the run with
// "Go codegen target %q: %w"; a schema or table name that cannot be a file
// name fails the target before it writes anything.
Status GoStep(const StageContext& context);

}  // namespace plivex::project
