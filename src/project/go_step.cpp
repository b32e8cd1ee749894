#include "project/go_step.h"

#include <fmt/format.h>

#include "base/format.h"

namespace plivex::project {

Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config) {
  if (options.migrations_only || !config.codegen) return {};
  for (const config::CodegenGoTarget& target : config.codegen->go) {
    if (target.IsEnabled()) return Fail(fmt::format("Go target {} is not available yet", Quote(target.name)));
  }
  return {};
}

Status GoStep(const StageContext& context) { return {}; }

}  // namespace plivex::project
