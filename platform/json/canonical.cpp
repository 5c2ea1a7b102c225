#include "platform/json/canonical.h"

#include <algorithm>
#include <vector>

namespace json {

namespace detail {

bool WriteCanonical(const Doc& doc, const Node& n, Writer& w) {
  switch (n.kind) {
    case Kind::Null:
      w.Null();
      return true;
    case Kind::Bool:
      w.Bool(n.boolean);
      return true;
    case Kind::Number: {
      auto v = ParseFloat(doc.text(n));
      if (!v) {
        return false;
      }
      w.Double(*v);
      return true;
    }
    case Kind::String:
      w.String(doc.text(n));
      return true;
    case Kind::Array: {
      w.Char('[');
      bool first = true;
      for (const Node* e = doc.first_child(n); e != nullptr; e = doc.next(*e)) {
        if (!first) {
          w.Char(',');
        }
        first = false;
        if (!WriteCanonical(doc, *e, w)) {
          return false;
        }
      }
      w.Char(']');
      return true;
    }
    case Kind::Object: {
      std::vector<const Node*> members;
      for (const Node* m = doc.first_child(n); m != nullptr; m = doc.next(*m)) {
        members.push_back(m);
      }
      // Stable, so of equal keys the last read stays last and wins below.
      std::stable_sort(members.begin(), members.end(),
                       [&](const Node* a, const Node* b) { return doc.key(*a) < doc.key(*b); });
      w.Char('{');
      bool first = true;
      for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && doc.key(*members[i]) == doc.key(*members[i + 1])) {
          continue;
        }
        if (!first) {
          w.Char(',');
        }
        first = false;
        w.Key(doc.key(*members[i]));
        if (!WriteCanonical(doc, *members[i], w)) {
          return false;
        }
      }
      w.Char('}');
      return true;
    }
  }
  return false;
}

}  // namespace detail

Canonical Canonical::FromJson(std::string_view json) {
  Doc doc;
  if (Doc::Parse(json, Doc::Mode::WholeText, doc)) {
    return {};
  }
  Canonical out;
  Writer w(out.text);
  if (!detail::WriteCanonical(doc, doc.root(), w)) {
    return {};
  }
  return out;
}

}  // namespace json
