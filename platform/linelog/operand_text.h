#pragma once

#include <concepts>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace linelog {

// Shortest text that reads back to `value`, in exponent form below 1e-4 and from 1e6 up
// ("1e+06", "0.0001", "1.5e-07"), the way the log lines show numbers.
std::string FormatFloat(double value);
std::string FormatFloat(float value);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// The default text form of one log operand: texts unchanged, numbers in decimal, bool as
// true/false, an empty optional or a null error pointer as "<nil>", errors as their message (a
// member Error(), what() or message()), ranges as "[a b c]", anything else through operator<<.
template <class T>
std::string ToText(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<U, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return "<nil>";
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return value == nullptr ? std::string("<nil>") : std::string(value);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_integral_v<U>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return FormatFloat(value);
  } else if constexpr (detail::IsOptional<U>::value) {
    return value.has_value() ? ToText(*value) : std::string("<nil>");
  } else if constexpr (std::is_pointer_v<U> && requires { std::string(value->Error()); }) {
    return value == nullptr ? std::string("<nil>") : std::string(value->Error());
  } else if constexpr (requires { std::string(value.Error()); }) {
    return std::string(value.Error());
  } else if constexpr (requires { std::string(value.what()); }) {
    return std::string(value.what());
  } else if constexpr (requires { std::string(value.message()); }) {
    return std::string(value.message());
  } else if constexpr (requires {
                         value.begin();
                         value.end();
                       }) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : value) {
      out += first ? "" : " ";
      out += ToText(item);
      first = false;
    }
    return out + "]";
  } else {
    static_assert(
        requires(std::ostream & os) { os << value; },
        "log operand needs a text form: give it Error(), what() or operator<<");
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

}  // namespace linelog
