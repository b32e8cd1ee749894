/*
 * Builds chains of errors, each wrapper holding its cause through a shared pointer, and searches
 * them by kind.
 */
#include "base/error.h"

namespace plivex {

Error Error::Wrap(std::string_view context, Error cause, ErrorKind kind) {
  std::string message(context);
  message += ": ";
  message += cause.message();
  return WithCause(std::move(message), std::move(cause), kind);
}

Error Error::WithCause(std::string message, Error cause, ErrorKind kind) {
  Error wrapped(std::move(message), kind);
  // A cause is attached only here, to a newly made error, so a chain cannot loop and Is() ends.
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

Error Error::Internal(Error cause) {
  // Copied first, since the move below may leave the cause without its text.
  std::string message = cause.message();
  return WithCause(std::move(message), std::move(cause), ErrorKind::kInternal);
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind() == kind) return true;
  }
  return false;
}

}  // namespace plivex
