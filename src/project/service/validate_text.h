#pragma once

// Checking one submitted schema text against a project's loaded schemas:
// the one rule both servers use (the GUI's project service, the MCP
// validate tool).

#include <string_view>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "project/service/service.h"
#include "schema/definition.h"

namespace plivex::project {

// Decodes `text` as the schema `name` ("Untitled" when empty) and checks it
// with `schemas` around it, in place of a loaded schema of that name, for
// the driver of its connection (else the configuration's default driver).
// Neither `schemas` nor anything else is copied or changed. A text that does
// not decode fails with the decoder's message (kind kInvalid); findings and
// advisories are data, the submitted schema's only.
Result<TextValidation> ValidateSchemaText(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
                                          const compound::Registry& registry, std::string_view text,
                                          std::string_view name);

}  // namespace plivex::project
