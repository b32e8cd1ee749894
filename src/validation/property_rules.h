#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "validation/context.h"

namespace plivex::validation {

// Appends findings about one property: each carries the schema name and the
// property name (empty for a schema-level list such as options.defaultOrder).
// Borrows both names and the list for its lifetime.
class PropertyFindings {
 public:
  PropertyFindings(std::string_view schema_name, std::string_view property_name, std::vector<ValidationError>& out)
      : schema_(schema_name), property_(property_name), out_(out) {}

  void Add(std::string message) {
    out_.push_back({std::string(schema_), std::string(property_), std::move(message)});
  }

 private:
  std::string_view schema_;
  std::string_view property_;
  std::vector<ValidationError>& out_;
};

}  // namespace plivex::validation
