#pragma once

#include <string>
#include <string_view>

namespace plivex::ui {

// The text the page shows for a database error: a short fixed text for a
// recognised connection failure, else the error's own text.
std::string FriendlyDBError(std::string_view text);

}  // namespace plivex::ui
