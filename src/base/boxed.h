#pragma once

// An optional value kept on the heap: one pointer in the record that holds
// it, and the value's storage only while it is present. Records such as a
// schema property carry dozens of attributes that most files never write;
// as std::optional each would cost its full size in every record. Boxed
// has std::optional's interface (has_value, operator bool, *, ->, value,
// value_or, emplace, reset, = std::nullopt, ==), so a member can change
// between the two without touching the code that reads it, and the YAML and
// JSON field tables treat both alike.
//
// Copies are deep; a moved-from Boxed is empty. Not thread-safe for writers;
// concurrent const use is safe.

#include <compare>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace plivex {

template <typename T>
class Boxed;

namespace detail {
template <typename T>
struct IsBoxed : std::false_type {};
template <typename T>
struct IsBoxed<Boxed<T>> : std::true_type {};
}  // namespace detail

template <typename T>
class Boxed {
 public:
  using value_type = T;

  constexpr Boxed() noexcept = default;
  constexpr Boxed(std::nullopt_t) noexcept {}
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&& other) noexcept = default;
  // From a value, as std::optional<T> is made from one.
  template <typename U = T>
    requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Boxed> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::in_place_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>>)
  Boxed(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
  template <typename... Args>
  explicit Boxed(std::in_place_t, Args&&... args) : value_(std::make_unique<T>(std::forward<Args>(args)...)) {}
  // From and to std::optional, for code that still holds one. Explicit, so
  // that no copy of the value is made unseen (a Boxed passed where a
  // `const std::optional<T>&` is taken).
  explicit Boxed(const std::optional<T>& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  explicit Boxed(std::optional<T>&& other) : value_(other ? std::make_unique<T>(std::move(*other)) : nullptr) {}
  explicit operator std::optional<T>() const& { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  Boxed& operator=(const Boxed& other) {
    if (this != &other) Assign(other.value_.get());
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  template <typename U = T>
    requires(std::constructible_from<T, U&&> && std::assignable_from<T&, U&&> &&
             !std::same_as<std::remove_cvref_t<U>, Boxed> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>>)
  Boxed& operator=(U&& value) {
    if (value_) {
      *value_ = std::forward<U>(value);
    } else {
      value_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }
  Boxed& operator=(const std::optional<T>& other) {
    Assign(other ? &*other : nullptr);
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  // REQUIRES: has_value().
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  // Throws std::bad_optional_access when empty, as std::optional does.
  T& value() & { return *Checked(); }
  const T& value() const& { return *Checked(); }
  T&& value() && { return std::move(*Checked()); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <typename... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }
  void swap(Boxed& other) noexcept { value_.swap(other.value_); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  template <typename U>
    requires(!detail::IsBoxed<U>::value && !std::same_as<U, std::nullopt_t> && !std::same_as<U, std::optional<T>> &&
             requires(const T& t, const U& u) {
               { t == u } -> std::convertible_to<bool>;
             })
  friend bool operator==(const Boxed& a, const U& value) {
    return a.has_value() && *a == value;
  }

 private:
  T* Checked() const {
    if (!value_) throw std::bad_optional_access();
    return value_.get();
  }
  // Copies into the present value where there is one, so that assigning
  // over a present value keeps its storage.
  void Assign(const T* from) {
    if (from == nullptr) {
      value_.reset();
    } else if (value_) {
      *value_ = *from;
    } else {
      value_ = std::make_unique<T>(*from);
    }
  }

  std::unique_ptr<T> value_;
};

}  // namespace plivex
