#include "platform/json/codec.h"

#include <cerrno>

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

void ReadDouble(double& out, const Node& n, Reader& r) {
  if (n.kind == Kind::Null) {
    return;
  }
  if (n.kind != Kind::Number) {
    r.TypeError(n, "float64");
    return;
  }
  auto v = ParseFloat(r.doc().text(n));
  if (!v) {
    r.NumberError(n, "float64");
    return;
  }
  out = *v;
}

void ReadString(std::string& out, const Node& n, Reader& r) {
  if (n.kind == Kind::String) {
    out.assign(r.doc().text(n));
  } else if (n.kind != Kind::Null) {
    r.TypeError(n, "string");
  }
}

void ReadValue(Value& out, const Node& n, Reader& r) {
  const Doc& doc = r.doc();
  switch (n.kind) {
    case Kind::Null:
      out = Value();
      return;
    case Kind::Bool:
      out = Value(n.boolean);
      return;
    case Kind::Number: {
      auto v = ParseFloat(doc.text(n));
      if (!v) {
        r.NumberError(n, "float64");
        return;
      }
      out = Value(*v);
      return;
    }
    case Kind::String:
      out = Value(std::string(doc.text(n)));
      return;
    case Kind::Array: {
      Value::Array items;
      for (const Node* e = doc.first_child(n); e != nullptr; e = doc.next(*e)) {
        items.emplace_back();
        ReadValue(items.back(), *e, r);
      }
      out = Value(std::move(items));
      return;
    }
    case Kind::Object: {
      Value::Object members;
      for (const Node* m = doc.first_child(n); m != nullptr; m = doc.next(*m)) {
        Value elem;
        ReadValue(elem, *m, r);
        members.insert_or_assign(std::string(doc.key(*m)), std::move(elem));
      }
      out = Value(std::move(members));
      return;
    }
  }
}

void WriteValue(const Value& v, Writer& w) {
  struct Visit {
    Writer& w;
    void operator()(std::nullptr_t) const { w.Null(); }
    void operator()(bool b) const { w.Bool(b); }
    void operator()(double d) const { w.Double(d); }
    void operator()(const std::string& s) const { w.String(s); }
    void operator()(const Value::Array& a) const {
      w.Char('[');
      for (size_t i = 0; i < a.size(); ++i) {
        if (i > 0) {
          w.Char(',');
        }
        WriteValue(a[i], w);
      }
      w.Char(']');
    }
    void operator()(const Value::Object& o) const {
      w.Char('{');
      bool first = true;
      for (const auto& [key, elem] : o) {
        if (!first) {
          w.Char(',');
        }
        first = false;
        w.Key(key);
        WriteValue(elem, w);
      }
      w.Char('}');
    }
  };
  std::visit(Visit{w}, v.data);
}

}  // namespace json::detail
