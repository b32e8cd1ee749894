/*
 * Builds the errors for a member that cannot be read: a refused null, or a reader's fault reworded
 * to name the member.
 */
#include "yaml/members.h"

#include <string>

#include <fmt/format.h>

namespace plivex::yaml::detail {

Error NullMember(std::string_view key) {
  return Error(fmt::format("json: cannot unmarshal null into field {}", key), ErrorKind::kInvalid);
}

Error MemberFault(const Error& fault, std::string_view key, bool name_field) {
  std::string message = fault.message();
  constexpr std::string_view kValue = " into Go value of type ";
  if (const std::size_t at = message.find(kValue); name_field && at != std::string::npos) {
    message.replace(at, kValue.size(), fmt::format(" into field {} of type ", key));
  }
  // The original fault stays attached as the cause, but the kind becomes kInvalid whatever it was.
  return Error::WithCause(std::move(message), fault, ErrorKind::kInvalid);
}

}  // namespace plivex::yaml::detail
