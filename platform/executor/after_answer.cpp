/*
 * Keeps a stack of open scopes per thread, linked through outer_. Post lands in the innermost
 * scope, or on the background executor when none is open.
 */
#include "platform/executor/after_answer.h"

#include <utility>

#include "platform/executor/executor.h"

namespace executor {
namespace {

thread_local AfterAnswer* open_scope = nullptr;

}  // namespace

AfterAnswer::AfterAnswer() : outer_(open_scope) { open_scope = this; }

AfterAnswer::~AfterAnswer() {
  Run();
  // The scope is unlinked only after the final Run, so work posted during it still runs here.
  open_scope = outer_;
}

void AfterAnswer::Run() {
  // A task may post more; they run in this same pass.
  for (size_t i = 0; i < tasks_.size(); ++i) {
    // Each task is moved out first, because a push during the task may reallocate tasks_.
    std::function<void()> task = std::move(tasks_[i]);
    RunGuarded(task);
  }
  tasks_.clear();
}

bool AfterAnswer::Open() { return open_scope != nullptr; }

void AfterAnswer::Post(std::function<void()> task) {
  if (open_scope == nullptr) {
    Background().Post(std::move(task));
    return;
  }
  open_scope->tasks_.push_back(std::move(task));
}

}  // namespace executor
