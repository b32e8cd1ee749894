#pragma once

// The Go targets step of a generate run (`codegen.go`).

#include "base/error.h"
#include "config/config.h"
#include "project/generate.h"
#include "project/stage.h"

namespace plivex::project {

// Called before the first write (and before a reset wipes anything): unless
// `migrations_only`, the first enabled Go target fails the run with
// "Go target %q is not available yet".
Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config);

// Writes the enabled Go targets. Nothing to do in this build:
// CheckGoStep stops every run that has one.
Status GoStep(const StageContext& context);

}  // namespace plivex::project
