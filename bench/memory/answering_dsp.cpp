/*
 * Runs the bench's DSPs in a forked child: the constructor forks, the child serves HTTP on a
 * loopback port and writes that port back through a pipe, and the parent turns it into the URL.
 * /bid/<ver>/<dsp>/<one|all> gets a normal answer and /answer/<index> gets the shape's answer,
 * built once and cached; the destructor kills and reaps the child.
 */
#include "bench/memory/answering_dsp.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "bench/load/http_core.h"

namespace {

// Splits "/bid/25/7/one" into its parts after the leading slash.
std::vector<std::string> Parts(std::string_view path) {
  std::vector<std::string> parts;
  size_t at = 1;
  // Looping while at <= size keeps a trailing empty part, so "/" yields one empty part.
  while (at <= path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Serves the answers until the parent ends; never returns.
[[noreturn]] void Serve(const std::vector<shapes::Shape>& shapes, int report_fd) {
  // The kernel kills this child when the parent dies, so the endless pause loop never outlives the
  // bench.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::mutex mu;
  // The answers of the shapes being run, made once for all their DSPs; the workers of the bench
  // run a few shapes at once, in order.
  std::map<size_t, std::string> made;
  loadbench::Server server([&](const loadbench::Request& req, loadbench::Response& res) {
    const std::vector<std::string> parts = Parts(req.Path());
    if (parts.size() == 4 && parts[0] == "bid") {
      res.body = shapes::NormalAnswer(parts[1], std::atoi(parts[2].c_str()), parts[3] == "all");
      return;
    }
    const size_t index = parts.size() == 2 && parts[0] == "answer"
                             ? static_cast<size_t>(std::strtoul(parts[1].c_str(), nullptr, 10))
                             : shapes.size();
    if (index >= shapes.size() || !shapes[index].answer) {
      res.status = 404;
      return;
    }
    std::lock_guard<std::mutex> lock(mu);
    auto it = made.find(index);
    if (it == made.end()) {
      // At most 16 answers stay cached; the map is ordered by index, so the smallest index is
      // dropped first.
      if (made.size() >= 16) {
        made.erase(made.begin());
      }
      it = made.emplace(index, shapes[index].answer()).first;
    }
    res.body = it->second;
  });
  int port = 0;
  if (!server.Listen("127.0.0.1", 0)) {
    server.Start();
    port = server.Port();
  }
  // A failed Listen leaves port at 0; the child then exits, the parent's read gets 0 and url_
  // stays empty.
  if (write(report_fd, &port, sizeof port) != sizeof port || port == 0) {
    std::_Exit(1);
  }
  close(report_fd);
  for (;;) {
    pause();
  }
}

}  // namespace

AnsweringDsp::AnsweringDsp(const std::vector<shapes::Shape>& shapes) {
  int fds[2];
  if (pipe(fds) != 0) {
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    close(fds[0]);
    Serve(shapes, fds[1]);
  }
  close(fds[1]);
  int port = 0;
  if (child_ > 0 && read(fds[0], &port, sizeof port) == sizeof port && port > 0) {
    url_ = "http://127.0.0.1:" + std::to_string(port);
  }
  close(fds[0]);
}

AnsweringDsp::~AnsweringDsp() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
}
