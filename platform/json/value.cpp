/*
 * Gives Value copying, assignment, comparison and destruction that use explicit vectors as stacks
 * instead of recursion. The destructor detaches nested containers onto a vector and empties them
 * one at a time. The copy constructor and operator== walk pairs of nodes taken from a to-do
 * vector. Both assignments send the old contents through a local Value, so its destruction also
 * takes the flat path.
 */
#include <utility>
#include <vector>

#include "platform/json/types.h"

namespace json {

namespace {

bool IsContainer(const Value& v) {
  return std::holds_alternative<Value::Array>(v.data) ||
         std::holds_alternative<Value::Object>(v.data);
}

// Whether destroying `v` member by member would go deeper than its children.
bool HasNestedContainer(const Value& v) {
  if (const auto* a = std::get_if<Value::Array>(&v.data)) {
    for (const Value& e : *a) {
      if (IsContainer(e)) {
        return true;
      }
    }
  } else if (const auto* o = std::get_if<Value::Object>(&v.data)) {
    for (const auto& [key, e] : *o) {
      if (IsContainer(e)) {
        return true;
      }
    }
  }
  return false;
}

// Moves the children of `v` onto `pending`, leaving `v` an empty container.
void TakeChildren(Value& v, std::vector<Value>& pending) {
  if (auto* a = std::get_if<Value::Array>(&v.data)) {
    for (Value& e : *a) {
      if (IsContainer(e)) {
        // Scalar children are not moved. They go away with the clear below.
        pending.push_back(std::move(e));
      }
    }
    a->clear();
  } else if (auto* o = std::get_if<Value::Object>(&v.data)) {
    for (auto& [key, e] : *o) {
      if (IsContainer(e)) {
        pending.push_back(std::move(e));
      }
    }
    o->clear();
  }
}

}  // namespace

Value::~Value() {
  // A scalar, or a container holding only scalars such as [1, 2], needs no stack.
  if (!HasNestedContainer(*this)) {
    return;  // the members' own destructors go one level down at most
  }
  // Example [[[1]]]: the outer value gives up [[1]]. Popping that gives up [1], and the emptied [[
  // ]] is destroyed at the end of the loop body. Member destructors therefore only ever see
  // scalars and emptied containers.
  std::vector<Value> pending;
  TakeChildren(*this, pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    TakeChildren(v, pending);
  }
}

Value::Value(const Value& other) {
  // Pairs of destination and source. A container's destination is shaped before its children are
  // queued: the array is sized once and never resized, and map nodes do not move. This keeps the
  // queued destination pointers valid.
  std::vector<std::pair<Value*, const Value*>> todo{{this, &other}};
  while (!todo.empty()) {
    auto [to, from] = todo.back();
    todo.pop_back();
    if (const auto* a = std::get_if<Array>(&from->data)) {
      Array& out = to->data.emplace<Array>(a->size());
      for (size_t i = 0; i < a->size(); ++i) {
        todo.emplace_back(&out[i], &(*a)[i]);
      }
    } else if (const auto* o = std::get_if<Object>(&from->data)) {
      Object& out = to->data.emplace<Object>();
      for (const auto& [key, e] : *o) {
        // Keys arrive in ascending order, so the end hint lets each insert go straight to the
        // back.
        Value& slot = out.emplace_hint(out.end(), key, Value())->second;
        todo.emplace_back(&slot, &e);
      }
    } else {
      to->data = from->data;  // a scalar
    }
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);  // `other` may lie inside this value
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Moving the vector or map out carries its storage into `old`, so `other` stays alive even
    // when it is a child of this value.
    Value old(std::move(*this));  // destroyed without recursion once `other` is in place
    data = std::move(other.data);
  }
  return *this;
}

bool Value::operator==(const Value& other) const {
  std::vector<std::pair<const Value*, const Value*>> todo{{this, &other}};
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    // Different alternatives, such as 1 against "1", differ at once. A matching index makes the
    // std::get calls below sound.
    if (a->data.index() != b->data.index()) {
      return false;
    }
    if (const auto* x = std::get_if<Array>(&a->data)) {
      const Array& y = std::get<Array>(b->data);
      if (x->size() != y.size()) {
        return false;
      }
      for (size_t i = 0; i < x->size(); ++i) {
        todo.emplace_back(&(*x)[i], &y[i]);
      }
    } else if (const auto* x = std::get_if<Object>(&a->data)) {
      const Object& y = std::get<Object>(b->data);
      if (x->size() != y.size()) {
        return false;
      }
      // Both maps are sorted by key and have equal sizes, so walking them side by side pairs keys.
      // One mismatch means the key sets differ.
      for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j) {
        if (i->first != j->first) {
          return false;
        }
        todo.emplace_back(&i->second, &j->second);
      }
    } else if (a->data != b->data) {
      return false;
    }
  }
  return true;
}

}  // namespace json
