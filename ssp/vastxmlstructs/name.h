#pragma once

#include <string>

#include "platform/json/record.h"

namespace vastxmlstructs {

// An element's name as read: its namespace (the URI a prefix stands for, the prefix itself when
// nothing declares it) and its local name.
struct Name {
  std::string Space;
  std::string Local;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Name;
    return json::fields(field<&R::Space>("Space", always), field<&R::Local>("Local", always));
  }
};

}  // namespace vastxmlstructs
