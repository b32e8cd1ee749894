#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace plivex {

// What a caller may branch on. The message is for people; the kind is for code.
enum class ErrorKind {
  kOther,
  kNotFound,        // a file, schema or entry that does not exist
  kExists,          // something that must be new already exists
  kCancelled,       // an interrupt or terminate signal, or a caller's cancellation
  kTimeout,         // a deadline passed (the generate lock)
  kChangesPending,  // schema changes wait to be generated
  kInvalid,         // input that breaks a rule of its format
  kConflict,        // a request the project's present state stops (its files do not load)
  kInternal,        // the program's own failure, whatever its cause's kind (Error::Internal)
};

// An error value: a message, a kind, and the error it wraps. Wrapping puts
// context in front of the cause's message ("loading config: " + cause) and
// keeps the cause reachable, so Is() can look through the whole chain.
// Immutable once made; copies share the cause chain and are cheap.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kOther)
      : message_(std::move(message)), kind_(kind) {}

  // "<context>: <cause message>", keeping the cause.
  static Error Wrap(std::string_view context, Error cause, ErrorKind kind = ErrorKind::kOther);
  // A message of the caller's own that already contains the cause's text
  // where it belongs ("loading schema %s: %w"), keeping the cause.
  static Error WithCause(std::string message, Error cause, ErrorKind kind = ErrorKind::kOther);
  // The cause under its own message, of kind kInternal: a failure that is
  // not the caller's (a file the program could not write, an answer it
  // could not encode), though the cause, kept, may have a kind of its own.
  static Error Internal(Error cause);

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the kind.
  bool Is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// The result of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}

inline std::unexpected<Error> Fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace plivex
