#pragma once

// A text one pointer wide, for record attributes that are empty in most
// records: an empty SlimString holds nothing, a non-empty one keeps its
// std::string on the heap. A std::string member costs 32 bytes even when
// empty, and a schema property has a score of such attributes, most of
// them unwritten.
//
// It reads as a std::string: it converts to `const std::string&` and to
// std::string_view, compares with texts of every kind, formats with {fmt},
// and offers the read-only members code uses (empty, size, find, ...).
// Every change goes through assignment. Copies are deep; a moved-from
// SlimString is empty. Not thread-safe for writers; concurrent const use is
// safe.

#include <compare>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace plivex {

class SlimString {
 public:
  using size_type = std::string::size_type;
  using const_iterator = std::string::const_iterator;
  static constexpr size_type npos = std::string::npos;

  SlimString() noexcept = default;
  SlimString(const std::string& text) { Set(text); }
  SlimString(std::string&& text) { Set(std::move(text)); }
  SlimString(std::string_view text) { Set(std::string(text)); }
  SlimString(const char* text) { Set(std::string(text)); }
  SlimString(const SlimString& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  SlimString(SlimString&& other) noexcept = default;

  SlimString& operator=(const SlimString& other) {
    if (this != &other) Set(other.str());
    return *this;
  }
  SlimString& operator=(SlimString&& other) noexcept = default;
  SlimString& operator=(const std::string& text) {
    Set(text);
    return *this;
  }
  SlimString& operator=(std::string&& text) {
    Set(std::move(text));
    return *this;
  }
  SlimString& operator=(std::string_view text) {
    Set(std::string(text));
    return *this;
  }
  SlimString& operator=(const char* text) {
    Set(std::string(text));
    return *this;
  }

  // The text; the reference lives until the SlimString is next changed.
  const std::string& str() const noexcept { return text_ ? *text_ : Empty(); }
  std::string_view view() const noexcept { return str(); }
  operator const std::string&() const noexcept { return str(); }
  operator std::string_view() const noexcept { return str(); }

  bool empty() const noexcept { return text_ == nullptr; }
  size_type size() const noexcept { return str().size(); }
  size_type length() const noexcept { return str().size(); }
  const char* c_str() const noexcept { return str().c_str(); }
  const char* data() const noexcept { return str().data(); }
  const_iterator begin() const noexcept { return str().begin(); }
  const_iterator end() const noexcept { return str().end(); }
  // REQUIRES: i < size() (or == size(), for the terminating zero).
  char operator[](size_type i) const { return str()[i]; }
  char front() const { return str().front(); }
  char back() const { return str().back(); }
  size_type find(std::string_view text, size_type from = 0) const noexcept { return view().find(text, from); }
  size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
  size_type rfind(std::string_view text, size_type from = npos) const noexcept { return view().rfind(text, from); }
  size_type rfind(char c, size_type from = npos) const noexcept { return view().rfind(c, from); }
  bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  bool contains(std::string_view text) const noexcept { return view().find(text) != npos; }
  bool contains(char c) const noexcept { return view().find(c) != npos; }
  std::string substr(size_type from = 0, size_type count = npos) const { return str().substr(from, count); }
  int compare(std::string_view text) const noexcept { return view().compare(text); }

  void clear() noexcept { text_.reset(); }
  void swap(SlimString& other) noexcept { text_.swap(other.text_); }

  friend bool operator==(const SlimString& a, const SlimString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SlimString& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const SlimString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SlimString& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SlimString& a, const SlimString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SlimString& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const SlimString& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const SlimString& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }

  friend std::string operator+(const SlimString& a, const SlimString& b) { return a.str() + b.str(); }
  friend std::string operator+(const SlimString& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const SlimString& a, std::string_view b) { return std::string(a.view()).append(b); }
  friend std::string operator+(const SlimString& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const SlimString& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string a, const SlimString& b) { return std::move(a.append(b.view())); }
  friend std::string operator+(const char* a, const SlimString& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(char a, const SlimString& b) { return std::string(1, a).append(b.view()); }

  friend std::ostream& operator<<(std::ostream& out, const SlimString& text) { return out << text.view(); }

 private:
  static const std::string& Empty() noexcept {
    static const std::string empty;
    return empty;
  }
  // Empty texts are never stored, so empty() needs no look at the text.
  void Set(std::string text) {
    if (text.empty()) {
      text_.reset();
    } else if (text_) {
      *text_ = std::move(text);
    } else {
      text_ = std::make_unique<std::string>(std::move(text));
    }
  }

  std::unique_ptr<std::string> text_;
};

}  // namespace plivex

template <>
struct fmt::formatter<plivex::SlimString> : fmt::formatter<std::string_view> {
  auto format(const plivex::SlimString& text, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(text.view(), ctx);
  }
};
