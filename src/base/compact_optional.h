#pragma once

// Optional flags and counts in as few bytes as they can take. A schema
// property and its snapshot carry a score of yes/no attributes and a handful
// of numbers that most files never write; as std::optional<bool> each flag
// costs two bytes and as std::optional<std::int64_t> each number sixteen, and
// every property of every schema is held twice while a lock is compared.
//
// OptionalBool is one byte; OptionalInt64 is eight, with numbers beyond
// ±2^62 (never a length or a count in practice) kept on the heap. Both have
// std::optional's interface for reading (has_value, explicit operator bool
// meaning "present" -- not the flag's value --, *, value, value_or) and for
// writing (= value, = std::nullopt, = std::optional, emplace, reset), and
// compare as the std::optional they stand for. `*` yields the value, not a
// reference: a change goes through assignment. They convert both ways to
// std::optional without a copy worth noting, so a member can change between
// the two without touching the code that reads it, and the YAML and JSON
// field tables treat them as std::optional.
//
// Not thread-safe for writers; concurrent const use is safe.

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace plivex {

class OptionalBool {
 public:
  using value_type = bool;

  constexpr OptionalBool() noexcept = default;
  constexpr OptionalBool(std::nullopt_t) noexcept {}
  template <typename B>
    requires std::same_as<B, bool>
  constexpr OptionalBool(B value) noexcept : state_(value ? kTrue : kFalse) {}
  constexpr OptionalBool(const std::optional<bool>& other) noexcept
      : state_(other ? (*other ? kTrue : kFalse) : kAbsent) {}
  constexpr operator std::optional<bool>() const noexcept {
    return has_value() ? std::optional<bool>(state_ == kTrue) : std::nullopt;
  }

  constexpr OptionalBool& operator=(std::nullopt_t) noexcept {
    state_ = kAbsent;
    return *this;
  }
  template <typename B>
    requires std::same_as<B, bool>
  constexpr OptionalBool& operator=(B value) noexcept {
    state_ = value ? kTrue : kFalse;
    return *this;
  }
  constexpr OptionalBool& operator=(const std::optional<bool>& other) noexcept {
    *this = OptionalBool(other);
    return *this;
  }

  constexpr bool has_value() const noexcept { return state_ != kAbsent; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // REQUIRES: has_value().
  constexpr bool operator*() const noexcept { return state_ == kTrue; }
  // Throws std::bad_optional_access when empty, as std::optional does.
  constexpr bool value() const {
    if (!has_value()) throw std::bad_optional_access();
    return state_ == kTrue;
  }
  template <typename U>
  constexpr bool value_or(U&& fallback) const {
    return has_value() ? state_ == kTrue : static_cast<bool>(std::forward<U>(fallback));
  }

  constexpr bool emplace(bool value = false) noexcept {
    state_ = value ? kTrue : kFalse;
    return value;
  }
  constexpr void reset() noexcept { state_ = kAbsent; }

  friend constexpr bool operator==(OptionalBool a, OptionalBool b) noexcept { return a.state_ == b.state_; }
  friend constexpr bool operator==(OptionalBool a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend constexpr bool operator==(OptionalBool a, const std::optional<bool>& b) noexcept {
    return a == OptionalBool(b);
  }
  template <typename B>
    requires std::same_as<B, bool>
  friend constexpr bool operator==(OptionalBool a, B value) noexcept {
    return a.has_value() && *a == value;
  }

 private:
  static constexpr std::uint8_t kAbsent = 0;
  static constexpr std::uint8_t kFalse = 1;
  static constexpr std::uint8_t kTrue = 2;

  std::uint8_t state_ = kAbsent;
};

class OptionalInt64 {
 public:
  using value_type = std::int64_t;

  constexpr OptionalInt64() noexcept = default;
  constexpr OptionalInt64(std::nullopt_t) noexcept {}
  // From any integer, as std::optional<std::int64_t> is made from one (so
  // that `length = 255` reads as before).
  template <typename I>
    requires(std::integral<I> && !std::same_as<I, bool>)
  OptionalInt64(I value) {
    Set(static_cast<std::int64_t>(value));
  }
  OptionalInt64(const std::optional<std::int64_t>& other) {
    if (other) Set(*other);
  }
  OptionalInt64(const OptionalInt64& other) {
    if (other) Set(*other);
  }
  OptionalInt64(OptionalInt64&& other) noexcept : word_(std::exchange(other.word_, kAbsent)) {}
  ~OptionalInt64() { Free(); }
  operator std::optional<std::int64_t>() const {
    return has_value() ? std::optional<std::int64_t>(**this) : std::nullopt;
  }

  OptionalInt64& operator=(const OptionalInt64& other) {
    if (this != &other) {
      if (other) {
        Assign(*other);
      } else {
        reset();
      }
    }
    return *this;
  }
  OptionalInt64& operator=(OptionalInt64&& other) noexcept {
    if (this != &other) {
      Free();
      word_ = std::exchange(other.word_, kAbsent);
    }
    return *this;
  }
  OptionalInt64& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  template <typename I>
    requires(std::integral<I> && !std::same_as<I, bool>)
  OptionalInt64& operator=(I value) {
    Assign(static_cast<std::int64_t>(value));
    return *this;
  }
  OptionalInt64& operator=(const std::optional<std::int64_t>& other) {
    if (other) {
      Assign(*other);
    } else {
      reset();
    }
    return *this;
  }

  bool has_value() const noexcept { return word_ != kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }

  // REQUIRES: has_value().
  std::int64_t operator*() const noexcept {
    if (word_ & kInlineBit) return static_cast<std::int64_t>(word_) >> 1;
    return *reinterpret_cast<const std::int64_t*>(word_);
  }
  // Throws std::bad_optional_access when empty, as std::optional does.
  std::int64_t value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  template <typename U>
  std::int64_t value_or(U&& fallback) const {
    return has_value() ? **this : static_cast<std::int64_t>(std::forward<U>(fallback));
  }

  std::int64_t emplace(std::int64_t value = 0) {
    Assign(value);
    return value;
  }
  void reset() noexcept {
    Free();
    word_ = kAbsent;
  }

  friend bool operator==(const OptionalInt64& a, const OptionalInt64& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  friend bool operator==(const OptionalInt64& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const OptionalInt64& a, const std::optional<std::int64_t>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  template <typename I>
    requires(std::integral<I> && !std::same_as<I, bool>)
  friend bool operator==(const OptionalInt64& a, I value) noexcept {
    return a.has_value() && std::cmp_equal(*a, value);
  }

 private:
  // The word is 0 when absent; with its lowest bit set it holds the value
  // shifted left by one; otherwise it is the address of the value on the
  // heap (aligned, so that bit is clear).
  static constexpr std::uintptr_t kAbsent = 0;
  static constexpr std::uintptr_t kInlineBit = 1;
  static constexpr std::int64_t kInlineMin = -(std::int64_t{1} << 62);
  static constexpr std::int64_t kInlineMax = (std::int64_t{1} << 62) - 1;
  static_assert(sizeof(std::uintptr_t) == sizeof(std::int64_t), "the value and an address share one word");

  static bool FitsInline(std::int64_t value) { return value >= kInlineMin && value <= kInlineMax; }
  bool IsBoxed() const { return word_ != kAbsent && (word_ & kInlineBit) == 0; }

  // REQUIRES: empty.
  void Set(std::int64_t value) {
    if (FitsInline(value)) {
      word_ = (static_cast<std::uintptr_t>(value) << 1) | kInlineBit;
    } else {
      word_ = reinterpret_cast<std::uintptr_t>(new std::int64_t(value));
    }
  }
  void Assign(std::int64_t value) {
    if (IsBoxed() && !FitsInline(value)) {
      *reinterpret_cast<std::int64_t*>(word_) = value;
      return;
    }
    reset();
    Set(value);
  }
  void Free() noexcept {
    if (IsBoxed()) delete reinterpret_cast<std::int64_t*>(word_);
  }

  std::uintptr_t word_ = kAbsent;
};

namespace detail {
template <typename T>
struct IsCompactOptional : std::false_type {};
template <>
struct IsCompactOptional<OptionalBool> : std::true_type {};
template <>
struct IsCompactOptional<OptionalInt64> : std::true_type {};
}  // namespace detail

}  // namespace plivex
