#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/memory/shapes.h"

// The bench's DSPs, served by a child process on a loopback port, so that what they build to
// answer is not counted with what the service builds.
class AnsweringDsp {
 public:
  // Forks the child; call before the bench starts any thread.
  explicit AnsweringDsp(const std::vector<shapes::Shape>& shapes);
  AnsweringDsp(const AnsweringDsp&) = delete;
  AnsweringDsp& operator=(const AnsweringDsp&) = delete;
  ~AnsweringDsp();  // stops the child

  // "http://127.0.0.1:<port>", or none when the child did not start.
  const std::optional<std::string>& Url() const { return url_; }

 private:
  pid_t child_ = -1;
  std::optional<std::string> url_;
};
