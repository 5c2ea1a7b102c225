#include "platform/json/canonical.h"

#include <algorithm>
#include <vector>

namespace json {

namespace detail {

namespace {

// Writes a scalar; false for a number beyond the float range, written as null.
bool WriteCanonicalScalar(const Doc& doc, const Node& n, Writer& w) {
  switch (n.kind) {
    case Kind::Bool:
      w.Bool(n.boolean);
      return true;
    case Kind::Number: {
      auto v = ParseFloat(doc.text(n));
      if (!v) {
        w.Null();
        return false;
      }
      w.Double(*v);
      return true;
    }
    case Kind::String:
      w.String(doc.text(n));
      return true;
    default:
      w.Null();
      return true;
  }
}

}  // namespace

const Node* WriteCanonical(const Doc& doc, const Node& root, Writer& w) {
  // One frame per open container: its elements, or its members sorted and without the earlier
  // of duplicate keys, as a range of `items`, which is used as a stack alongside `open`.
  struct Frame {
    bool object;
    size_t begin, next, end;
  };
  std::vector<Frame> open;
  std::vector<const Node*> items;
  const Node* first_bad = nullptr;
  auto start = [&](const Node& n) {
    if (n.kind != Kind::Array && n.kind != Kind::Object) {
      if (!WriteCanonicalScalar(doc, n, w) && first_bad == nullptr) {
        first_bad = &n;
      }
      return;
    }
    const size_t begin = items.size();
    for (const Node* c = doc.first_child(n); c != nullptr; c = doc.next(*c)) {
      items.push_back(c);
    }
    if (n.kind == Kind::Object) {
      // Stable, so of equal keys the last read stays last; only that one is kept.
      std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(begin), items.end(),
                       [&](const Node* a, const Node* b) { return doc.key(*a) < doc.key(*b); });
      size_t kept = begin;
      for (size_t i = begin; i < items.size(); ++i) {
        if (i + 1 < items.size() && doc.key(*items[i]) == doc.key(*items[i + 1])) {
          continue;
        }
        items[kept++] = items[i];
      }
      items.resize(kept);
    }
    w.Char(n.kind == Kind::Object ? '{' : '[');
    open.push_back({n.kind == Kind::Object, begin, begin, items.size()});
  };
  start(root);
  while (!open.empty()) {
    Frame& f = open.back();
    if (f.next == f.end) {
      w.Char(f.object ? '}' : ']');
      items.resize(f.begin);
      open.pop_back();
      continue;
    }
    if (f.next > f.begin) {
      w.Char(',');
    }
    const Node& e = *items[f.next++];
    if (f.object) {
      w.Key(doc.key(e));
    }
    start(e);  // may grow `open` and `items`: `f` is not used after this
  }
  return first_bad;
}

}  // namespace detail

Canonical Canonical::FromJson(std::string_view json) {
  Doc doc;
  if (Doc::Parse(json, Doc::Mode::WholeText, doc)) {
    return {};
  }
  Canonical out;
  Writer w(out.text);
  detail::WriteCanonical(doc, doc.root(), w);
  return out;
}

}  // namespace json
