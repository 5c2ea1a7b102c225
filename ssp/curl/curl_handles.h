#pragma once

// RAII owners of the libcurl handles the HTTP client uses.

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace curl {

// One header list for one request.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  // Returns false when libcurl could not take the line.
  bool Add(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// DNS answers and TLS sessions shared by every easy handle of the process. Connections are not
// shared: each pooled easy handle keeps its own, since one cache for all threads would serialise
// every exchange on its lock and scan every connection to a host on each lookup.
class SharedState {
 public:
  SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;
  ~SharedState();

  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Idle easy handles kept for reuse, each with its open connections; a handle comes out reset to
// libcurl's defaults. Each thread keeps the handle it gave back last and takes it again first:
// a handle passed between threads made every exchange cost about half as much again.
class EasyPool {
 public:
  EasyHandle Take();
  void Give(EasyHandle handle);

 private:
  static constexpr size_t kMaxIdle = 64;
  std::mutex mu_;
  std::vector<EasyHandle> idle_;
};

}  // namespace curl
