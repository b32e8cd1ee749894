#pragma once

// A list or map one pointer wide, for record attributes that are empty in
// most records: an empty SlimVector or SlimMap holds nothing, a non-empty one
// keeps its std::vector or std::map on the heap. A std::vector member costs
// 24 bytes and a std::map 48 even when empty, and every property of every
// schema is held twice while a lock is compared.
//
// Each reads as the container it holds: it converts to a const reference of
// it, iterates, compares (an empty one equal to any other empty one), and
// offers the members code uses of std::vector or std::map; the YAML and JSON
// field tables read and write them as the std container. Copies are deep; a
// moved-from one is empty. Not thread-safe for writers; concurrent const use
// is safe.

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace plivex {
namespace detail {

template <typename C>
class SlimContainer {
 public:
  using container_type = C;
  using value_type = typename C::value_type;
  using size_type = typename C::size_type;
  using iterator = typename C::iterator;
  using const_iterator = typename C::const_iterator;

  SlimContainer() noexcept = default;
  SlimContainer(const C& items) { Set(C(items)); }
  SlimContainer(C&& items) { Set(std::move(items)); }
  SlimContainer(std::initializer_list<value_type> items) { Set(C(items)); }
  SlimContainer(const SlimContainer& other) {
    if (!other.empty()) items_ = std::make_unique<C>(*other.items_);
  }
  SlimContainer(SlimContainer&& other) noexcept { Take(other); }

  SlimContainer& operator=(const SlimContainer& other) {
    if (this != &other) Set(C(other.get()));
    return *this;
  }
  SlimContainer& operator=(SlimContainer&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }
  SlimContainer& operator=(const C& items) {
    Set(C(items));
    return *this;
  }
  SlimContainer& operator=(C&& items) {
    Set(std::move(items));
    return *this;
  }
  SlimContainer& operator=(std::initializer_list<value_type> items) {
    Set(C(items));
    return *this;
  }

  // The items; the reference lives until the holder is next changed.
  const C& get() const noexcept { return items_ ? *items_ : Empty(); }
  operator const C&() const noexcept { return get(); }

  bool empty() const noexcept { return items_ == nullptr || items_->empty(); }
  size_type size() const noexcept { return items_ ? items_->size() : 0; }
  const_iterator begin() const noexcept { return get().begin(); }
  const_iterator end() const noexcept { return get().end(); }
  const_iterator cbegin() const noexcept { return get().begin(); }
  const_iterator cend() const noexcept { return get().end(); }
  // An empty holder hands out the shared empty container's iterators, an
  // empty range that nothing is ever written through.
  iterator begin() noexcept { return items_ ? items_->begin() : MutableEmpty().begin(); }
  iterator end() noexcept { return items_ ? items_->end() : MutableEmpty().end(); }

  void clear() noexcept { items_.reset(); }
  void swap(SlimContainer& other) noexcept { items_.swap(other.items_); }

  // The container itself, made when missing, for changes beyond the members
  // below.
  C& edit() {
    if (!items_) items_ = std::make_unique<C>();
    return *items_;
  }

  friend bool operator==(const SlimContainer& a, const SlimContainer& b) { return a.get() == b.get(); }
  friend bool operator==(const SlimContainer& a, const C& b) { return a.get() == b; }

 protected:
  void Set(C&& items) {
    if (items.empty()) {
      items_.reset();
    } else if (items_) {
      *items_ = std::move(items);
    } else {
      items_ = std::make_unique<C>(std::move(items));
    }
  }

 private:
  // A container left empty (every read item failed, say) is let go rather
  // than moved along.
  void Take(SlimContainer& other) noexcept {
    if (other.empty()) {
      items_.reset();
      other.items_.reset();
    } else {
      items_ = std::move(other.items_);
    }
  }
  static const C& Empty() noexcept {
    static const C empty;
    return empty;
  }
  static C& MutableEmpty() noexcept {
    static C empty;
    return empty;
  }

  std::unique_ptr<C> items_;
};

}  // namespace detail

template <typename T>
class SlimVector : public detail::SlimContainer<std::vector<T>> {
  using Base = detail::SlimContainer<std::vector<T>>;

 public:
  using Base::Base;
  using Base::operator=;
  using reference = T&;
  using const_reference = const T&;

  SlimVector() noexcept = default;

  // REQUIRES: i < size().
  const T& operator[](std::size_t i) const { return this->get()[i]; }
  T& operator[](std::size_t i) { return this->edit()[i]; }
  const T& front() const { return this->get().front(); }
  const T& back() const { return this->get().back(); }
  T& back() { return this->edit().back(); }

  // Reserving nothing makes nothing, so that an empty list read from a file
  // stays one pointer.
  void reserve(std::size_t n) {
    if (n > 0) this->edit().reserve(n);
  }
  void push_back(const T& item) { this->edit().push_back(item); }
  void push_back(T&& item) { this->edit().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return this->edit().emplace_back(std::forward<Args>(args)...);
  }
};

template <typename K, typename V>
class SlimMap : public detail::SlimContainer<std::map<K, V>> {
  using Base = detail::SlimContainer<std::map<K, V>>;
  using Map = std::map<K, V>;

 public:
  using Base::Base;
  using Base::operator=;
  using key_type = K;
  using mapped_type = V;

  SlimMap() noexcept = default;

  typename Map::const_iterator find(const K& key) const { return this->get().find(key); }
  bool contains(const K& key) const { return this->get().contains(key); }
  std::size_t count(const K& key) const { return this->get().count(key); }
  // Throws std::out_of_range for a missing key, as std::map does.
  const V& at(const K& key) const { return this->get().at(key); }
  V& operator[](const K& key) { return this->edit()[key]; }
  V& operator[](K&& key) { return this->edit()[std::move(key)]; }
  template <typename... Args>
  auto emplace(Args&&... args) {
    return this->edit().emplace(std::forward<Args>(args)...);
  }
  template <typename M>
  auto insert_or_assign(const K& key, M&& value) {
    return this->edit().insert_or_assign(key, std::forward<M>(value));
  }
};

}  // namespace plivex
