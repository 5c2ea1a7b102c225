#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace errors {

// A named failure of a package. Each named one is created once and callers compare by address
// (`err == &pkg::ErrSomething`), so two values with the same text are still different errors.
class ErrorValue {
 public:
  explicit ErrorValue(std::string text) : text_(std::move(text)) {}

  const std::string& Error() const { return text_; }

 private:
  std::string text_;
};

// One of a package's error values, or nullptr for no error.
using ErrorRef = const ErrorValue*;

}  // namespace errors
