#include "platform/json/codec.h"

#include <cerrno>
#include <forward_list>
#include <utility>
#include <vector>

namespace json::detail {

std::optional<double> ParseFloat(std::string_view lit) {
  double v = 0;
  auto res = std::from_chars(lit.data(), lit.data() + lit.size(), v);
  if (res.ec == std::errc() && res.ptr == lit.data() + lit.size()) {
    return v;
  }
  if (res.ec != std::errc::result_out_of_range) {
    return std::nullopt;
  }
  // from_chars refuses underflow too; only an overflow is out of range for a JSON reader.
  std::string copy(lit);
  errno = 0;
  const double strict = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(strict)) {
    return std::nullopt;
  }
  return strict;
}

void ReadDouble(double& out, const Node& n, TypeErrors& errors) {
  if (n.kind == Kind::Null) {
    return;
  }
  if (n.kind != Kind::Number) {
    errors.TypeError(n, "float64");
    return;
  }
  auto v = ParseFloat(errors.doc().text(n));
  if (!v) {
    errors.NumberError(n, "float64");
    return;
  }
  out = *v;
}

void ReadString(std::string& out, const Node& n, TypeErrors& errors) {
  if (n.kind == Kind::String) {
    AssignText(out, errors.doc().text(n));
  } else if (n.kind != Kind::Null) {
    errors.TypeError(n, "string");
  }
}

namespace {

// A JSON scalar as an untyped value; false (and `out` untouched) for a number beyond the float
// range, which the caller reports.
bool ReadUntypedScalar(Value& out, const Doc& doc, const Node& n) {
  switch (n.kind) {
    case Kind::Null:
      out = Value();
      return true;
    case Kind::Bool:
      out = Value(n.boolean);
      return true;
    case Kind::Number: {
      auto v = ParseFloat(doc.text(n));
      if (!v) {
        return false;
      }
      out = Value(*v);
      return true;
    }
    default:
      out = Value(std::string(doc.text(n)));
      return true;
  }
}

}  // namespace

void ReadValue(Value& out, const Node& n, TypeErrors& errors) {
  const Doc& doc = errors.doc();
  // Pending (target, node) pairs, taken last first; children are pushed in reverse so they are
  // read in document order and the first error reported is the first in the text.
  std::vector<std::pair<Value*, const Node*>> todo{{&out, &n}};
  std::vector<const Node*> children;
  std::forward_list<Value>
      discarded;  // targets of object members that a later duplicate key replaces
  while (!todo.empty()) {
    auto [to, node] = todo.back();
    todo.pop_back();
    if (node->kind != Kind::Array && node->kind != Kind::Object) {
      if (!ReadUntypedScalar(*to, doc, *node)) {
        errors.NumberError(*node, "float64");
      }
      continue;
    }
    children.clear();
    for (const Node* c = doc.first_child(*node); c != nullptr; c = doc.next(*c)) {
      children.push_back(c);
    }
    if (node->kind == Kind::Array) {
      Value::Array& items = to->data.emplace<Value::Array>(children.size());
      for (size_t i = children.size(); i-- > 0;) {
        todo.emplace_back(&items[i], children[i]);
      }
      continue;
    }
    Value::Object& members = to->data.emplace<Value::Object>();
    // From the back: the first time a key is met there is its last occurrence, which is kept.
    for (size_t i = children.size(); i-- > 0;) {
      auto [it, fresh] = members.try_emplace(std::string(doc.key(*children[i])));
      todo.emplace_back(fresh ? &it->second : &discarded.emplace_front(), children[i]);
    }
  }
}

void WriteValue(const Value& v, Writer& w) {
  // One frame per open container: the next element to write.
  struct Frame {
    const Value::Array* array;
    size_t index;
    const Value::Object* object;
    Value::Object::const_iterator it;
  };
  std::vector<Frame> open;
  auto start = [&](const Value& e) {
    if (const auto* a = std::get_if<Value::Array>(&e.data)) {
      w.Char('[');
      open.push_back({a, 0, nullptr, {}});
    } else if (const auto* o = std::get_if<Value::Object>(&e.data)) {
      w.Char('{');
      open.push_back({nullptr, 0, o, o->begin()});
    } else if (const auto* d = std::get_if<double>(&e.data)) {
      w.Double(*d);
    } else if (const auto* s = std::get_if<std::string>(&e.data)) {
      w.String(*s);
    } else if (const auto* b = std::get_if<bool>(&e.data)) {
      w.Bool(*b);
    } else {
      w.Null();
    }
  };
  start(v);
  while (!open.empty()) {
    Frame& f = open.back();
    if (f.array != nullptr) {
      if (f.index == f.array->size()) {
        w.Char(']');
        open.pop_back();
        continue;
      }
      if (f.index > 0) {
        w.Char(',');
      }
      const Value& e = (*f.array)[f.index++];
      start(e);  // may grow `open`: `f` is not used after this
      continue;
    }
    if (f.it == f.object->end()) {
      w.Char('}');
      open.pop_back();
      continue;
    }
    if (f.it != f.object->begin()) {
      w.Char(',');
    }
    w.Key(f.it->first);
    const Value& e = f.it->second;
    ++f.it;
    start(e);
  }
}

uint64_t ValueFootprint(const Doc& doc, const Node& n) {
  // Each element is a Value in its array; each member a map node holding its key and Value.
  constexpr uint64_t kMember = 4 * sizeof(void*) + sizeof(std::pair<const std::string, Value>);
  uint64_t bytes = 0;
  std::vector<const Node*> todo{&n};
  while (!todo.empty()) {
    const Node* node = todo.back();
    todo.pop_back();
    if (node->kind == Kind::String) {
      bytes += TextFootprint(node->text_len);
    }
    for (const Node* c = doc.first_child(*node); c != nullptr; c = doc.next(*c)) {
      bytes += node->kind == Kind::Array ? sizeof(Value) : kMember + TextFootprint(c->key_len);
      todo.push_back(c);
    }
  }
  return bytes;
}

}  // namespace json::detail
