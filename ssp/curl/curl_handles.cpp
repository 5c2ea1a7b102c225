#include "ssp/curl/curl_handles.h"

namespace curl {

bool HeaderList::Add(const std::string& line) {
  curl_slist* grown = curl_slist_append(list_, line.c_str());
  if (grown == nullptr) {
    return false;
  }
  list_ = grown;
  return true;
}

SharedState::SharedState() {
  share_ = curl_share_init();
  if (share_ == nullptr) {
    return;  // every exchange still works, only without shared connections
  }
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedState::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedState::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

SharedState::~SharedState() {
  if (share_ != nullptr) {
    curl_share_cleanup(share_);
  }
}

void SharedState::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<SharedState*>(self)->locks_[data].lock();
}

void SharedState::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<SharedState*>(self)->locks_[data].unlock();
}

namespace {

// The handle a thread used last, kept on the thread: its connections, buffers and DNS entries stay
// in that core's caches. A thread that ends hands it back to the pool it came from.
struct ThreadSlot {
  EasyPool* owner = nullptr;
  EasyHandle handle;
  ~ThreadSlot() {
    if (owner != nullptr && handle) {
      owner->Give(std::move(handle));
    }
  }
};

ThreadSlot& Slot() {
  thread_local ThreadSlot slot;
  return slot;
}

}  // namespace

EasyHandle EasyPool::Take() {
  ThreadSlot& slot = Slot();
  if (slot.owner == this && slot.handle) {
    return std::move(slot.handle);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      EasyHandle h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  return EasyHandle(curl_easy_init());
}

void EasyPool::Give(EasyHandle handle) {
  if (!handle) {
    return;
  }
  curl_easy_reset(handle.get());
  ThreadSlot& slot = Slot();
  if (!slot.handle && (slot.owner == nullptr || slot.owner == this)) {
    slot.owner = this;
    slot.handle = std::move(handle);
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (idle_.size() < kMaxIdle) {
    idle_.push_back(std::move(handle));
  }
}

}  // namespace curl
