/*
 * Implements the ordered object, the parts of Value that are not inline, and the field rules of
 * RecordBuilder. An Object keeps its members in a vector, which alone decides order and equality;
 * from kIndexThreshold members on, a hash index maps keys to positions in it. Set and Find must
 * agree on that threshold. RecordBuilder::Add filters fields, partly through IsEmpty, and stores
 * the rest with Object::Set.
 */
#include "json/value.h"

#include <algorithm>
#include <limits>

namespace plivex::json {

namespace {

// Below this many members a key is found by a plain scan, which is faster
// than hashing and saves the index's memory on the many small records.
constexpr std::size_t kIndexThreshold = 8;

}  // namespace

Object::Object(ObjectKind kind) : kind_(kind) {}
// Defaulted here and not in the header, where Member is still incomplete. A memberwise copy is
// enough because the index holds positions, not pointers into the source.
Object::Object(const Object&) = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(const Object&) = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

Value& Object::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  // May move the whole vector, so pointers and references from earlier Find or Set calls end here.
  members_.push_back(Member{std::move(key), std::move(value)});
  // The eighth member builds the index for all eight; from the ninth on, just the new one is
  // added, at position 8 and up.
  if (members_.size() == kIndexThreshold) {
    RebuildIndex();
  } else if (members_.size() > kIndexThreshold) {
    index_.emplace(members_.back().key, members_.size() - 1);
  }
  return members_.back().value;
}

const Value* Object::Find(std::string_view key) const {
  // Below the threshold the index is empty, so looking there would miss keys that exist.
  if (members_.size() >= kIndexThreshold) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &members_[it->second].value;
  }
  for (const Member& member : members_) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

Value* Object::Find(std::string_view key) {
  // Taking const off is allowed because this overload runs on an object that is not const.
  return const_cast<Value*>(std::as_const(*this).Find(key));
}

std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
const Member* Object::begin() const { return members_.data(); }
const Member* Object::end() const { return members_.data() + members_.size(); }

std::vector<const Member*> Object::SortedMembers() const {
  std::vector<const Member*> sorted;
  sorted.reserve(members_.size());
  for (const Member& member : members_) sorted.push_back(&member);
  // Keys are unique, so there are no ties whose order could vary. The pointers refer to members_
  // and end with the next change to the object.
  std::ranges::sort(sorted, [](const Member* a, const Member* b) { return a->key < b->key; });
  return sorted;
}

bool operator==(const Object& a, const Object& b) { return a.kind_ == b.kind_ && a.members_ == b.members_; }

void Object::RebuildIndex() {
  index_.clear();
  index_.reserve(members_.size() * 2);
  for (std::size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].key, i);
}

// Keeps one form for each integer: 5u is stored as kInt and equals Value(5), while 2^63 stays
// kUint. Without this, equal numbers could compare unequal by type.
void Value::SetUnsigned(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    data_ = static_cast<std::int64_t>(value);
  } else {
    data_ = value;
  }
}

std::optional<std::int64_t> Value::ToInt64() const {
  if (is_int()) return as_int();
  return std::nullopt;  // a kUint is above the int64 range by construction
}

std::optional<double> Value::ToDouble() const {
  switch (type()) {
    case Type::kInt: return static_cast<double>(as_int());
    // Above 2^53 not every integer has a double, so the result may be rounded: 2^64-1 becomes
    // 2^64.
    case Type::kUint: return static_cast<double>(as_uint());
    case Type::kDouble: return as_double();
    default: return std::nullopt;
  }
}

// The type is checked first because as_object() throws on any other type.
const Value* Value::Find(std::string_view key) const { return is_object() ? as_object().Find(key) : nullptr; }

Value* Value::Find(std::string_view key) { return is_object() ? as_object().Find(key) : nullptr; }

std::string_view TypeName(Value::Type type) {
  switch (type) {
    case Value::Type::kNull: return "null";
    case Value::Type::kBool: return "bool";
    case Value::Type::kInt:
    case Value::Type::kUint:
    case Value::Type::kDouble: return "number";
    case Value::Type::kString: return "string";
    case Value::Type::kArray: return "array";
    case Value::Type::kObject: return "object";
  }
  return "unknown";
}

bool IsEmpty(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: return true;
    case Value::Type::kBool: return !value.as_bool();
    case Value::Type::kInt: return value.as_int() == 0;
    case Value::Type::kUint: return false;  // above the int64 range, never zero
    // -0.0 counts as empty too, since it compares equal to 0; NaN does not.
    case Value::Type::kDouble: return value.as_double() == 0;
    case Value::Type::kString: return value.as_string().empty();
    case Value::Type::kArray: return value.as_array().empty();
    case Value::Type::kObject: return value.as_object().empty();
  }
  return false;
}

// Fields appear in the order of the calls. Adding a key again replaces its value in place, but a
// field that is left out does not remove an earlier one.
RecordBuilder& RecordBuilder::Add(std::string_view key, std::optional<Value> value, FieldMode mode) {
  switch (mode) {
    case FieldMode::kAlways:
      // An absent value still takes its place in the record, as null.
      object_.Set(std::string(key), value ? std::move(*value) : Value());
      break;
    case FieldMode::kWhenSet:
      if (value) object_.Set(std::string(key), std::move(*value));
      break;
    case FieldMode::kWhenNotEmpty:
      // A value holding null is present but empty, so it is dropped here, whereas kWhenSet writes
      // it.
      if (value && !IsEmpty(*value)) object_.Set(std::string(key), std::move(*value));
      break;
  }
  return *this;
}

}  // namespace plivex::json
