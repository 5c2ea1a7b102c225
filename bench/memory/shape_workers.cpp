/*
 * Runs the shapes in forked worker processes that share one atomic counter in an anonymous shared
 * mapping. Each worker takes the next position from that counter, runs it and writes one
 * tab-separated line per outcome to its own pipe. The parent polls every pipe, rebuilds whole
 * lines from partial reads, parses them and stores each outcome at its position. A position stays
 * empty when no line for it arrives.
 */
#include "bench/memory/shape_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace shapeworkers {
namespace {

// One outcome as a line: position, then its fields, tab-separated; the verdict holds no tab.
std::string Line(size_t at, const postshape::Outcome& o) {
  // The verdict goes last, so Parse can take everything after the sixth tab as the verdict.
  return std::to_string(at) + "\t" + (o.past_door ? "1" : "0") + "\t" + (o.ceiling ? "1" : "0") +
         "\t" + std::to_string(o.peak) + "\t" + std::to_string(o.charge) + "\t" +
         std::to_string(o.seconds) + "\t" + o.verdict + "\n";
}

// Splits off the first six tab-separated fields and keeps the rest as the verdict; it returns
// false when the line has fewer than six tabs.
bool Parse(const std::string& line, size_t& at, postshape::Outcome& o) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (int i = 0; i < 6; ++i) {
    const size_t tab = line.find('\t', from);
    if (tab == std::string::npos) {
      return false;
    }
    fields.push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
  at = std::strtoull(fields[0].c_str(), nullptr, 10);
  o.past_door = fields[1] == "1";
  o.ceiling = fields[2] == "1";
  o.peak = std::strtoll(fields[3].c_str(), nullptr, 10);
  o.charge = std::strtoull(fields[4].c_str(), nullptr, 10);
  o.seconds = std::strtod(fields[5].c_str(), nullptr);
  // The caller has already cut the newline, so the verdict is the remainder as written.
  o.verdict = line.substr(from);
  return true;
}

// Runs only in a forked child and never returns; its exit code tells how it ended.
[[noreturn]] void Work(std::atomic<size_t>& next, size_t count, int out,
                       const std::function<bool()>& start,
                       const std::function<postshape::Outcome(size_t)>& run) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // a bench that is stopped stops its workers
  if (!start()) {
    // A failed start exits before the worker takes any position, so the other workers take all of
    // them.
    std::_Exit(2);
  }
  // The counter lives in MAP_SHARED memory, so fetch_add hands each position to one worker across
  // processes; a worker stops once the counter passes count.
  for (size_t at = next.fetch_add(1); at < count; at = next.fetch_add(1)) {
    const std::string line = Line(at, run(at));
    // On a short or failed write the worker exits, and that position gets no outcome.
    if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::_Exit(1);
    }
  }
  // The service's threads may still run: no destructors under them.
  std::_Exit(0);
}

}  // namespace

std::vector<std::optional<postshape::Outcome>> Run(
    size_t count, int workers, const std::function<bool()>& start,
    const std::function<postshape::Outcome(size_t)>& run) {
  std::vector<std::optional<postshape::Outcome>> outcomes(count);
  // The next shape to take, shared by the workers.
  void* shared = mmap(nullptr, sizeof(std::atomic<size_t>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    return outcomes;
  }
  // Builds the atomic inside the shared page so that every forked child sees the same counter.
  auto* next = new (shared) std::atomic<size_t>(0);
  std::vector<pid_t> children;
  std::vector<pollfd> pipes;
  // Flushes stdio first, so that buffered output is not copied into each child and written twice.
  std::fflush(nullptr);
  for (int k = 0; k < workers; ++k) {
    int fds[2];
    if (pipe(fds) != 0) {
      break;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      Work(*next, count, fds[1], start, run);
    }
    // The parent closes its write end, so read returns 0 once the child's copy closes at exit.
    close(fds[1]);
    if (child < 0) {
      close(fds[0]);
      // A failed pipe or fork just leaves fewer workers; the ones already started still drain the
      // counter.
      break;
    }
    children.push_back(child);
    pipes.push_back(pollfd{fds[0], POLLIN, 0});
  }
  std::vector<std::string> pending(pipes.size());
  size_t open = pipes.size();
  while (open > 0) {
    if (poll(pipes.data(), pipes.size(), -1) < 0) {
      break;
    }
    for (size_t i = 0; i < pipes.size(); ++i) {
      // Pipes that have ended hold fd -1, and poll skips them.
      if (pipes[i].fd < 0 || pipes[i].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = read(pipes[i].fd, buffer, sizeof buffer);
      // End of file or a read error closes the pipe; the loop ends when none is left open.
      if (got <= 0) {
        close(pipes[i].fd);
        pipes[i].fd = -1;
        --open;
        continue;
      }
      pending[i].append(buffer, static_cast<size_t>(got));
      // A read can stop in the middle of a line, so only complete lines are parsed and the rest
      // waits in pending.
      for (size_t end = pending[i].find('\n'); end != std::string::npos;
           end = pending[i].find('\n')) {
        size_t at = 0;
        postshape::Outcome o;
        // Lines that fail to parse, or that name a position out of range, are dropped.
        if (Parse(pending[i].substr(0, end), at, o) && at < count) {
          outcomes[at] = std::move(o);
        }
        pending[i].erase(0, end + 1);
      }
    }
  }
  // Reaps every child before the shared counter is unmapped.
  for (pid_t child : children) {
    waitpid(child, nullptr, 0);
  }
  munmap(shared, sizeof(std::atomic<size_t>));
  return outcomes;
}

}  // namespace shapeworkers
