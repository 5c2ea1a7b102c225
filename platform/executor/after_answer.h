#pragma once

#include <functional>
#include <vector>

namespace executor {

// Work a request's handler leaves that nobody waits for (win records). While a scope is open on
// the thread serving requests, posted work waits in it and runs on that thread once its answers
// are written (or, for one the socket did not take at once, handed to the event loop to finish)
// and it has no next request at hand: the thread is free then anyway, and no other one is woken.
// Posted outside any scope, it goes to the background executor.
class AfterAnswer {
 public:
  AfterAnswer();
  ~AfterAnswer();  // runs what is still left
  AfterAnswer(const AfterAnswer&) = delete;
  AfterAnswer& operator=(const AfterAnswer&) = delete;

  // Runs the work posted so far, in posting order; failures as on the background executor.
  void Run();

  static void Post(std::function<void()> task);
  bool Empty() const { return tasks_.empty(); }

  // True when a scope is open on the calling thread.
  static bool Open();

 private:
  AfterAnswer* outer_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace executor
