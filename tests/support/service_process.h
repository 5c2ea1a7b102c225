#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_client.h"

namespace testsupport {

struct ServiceOptions {
  // Command-line arguments after the program name.
  std::vector<std::string> args;
  // Variables set (a value) or removed (nullopt) on top of the test's own environment; applied
  // after the listen address and workspace variables, so they can replace those too.
  std::map<std::string, std::optional<std::string>> env;
  // Create <workspace>/log before the start, so the log files can be opened.
  bool make_log_dir = true;
  // Wait until the port accepts connections (or the process ends) before the constructor returns.
  bool wait_until_listening = true;
  // 0 picks a free port.
  int port = 0;
  // The child's descriptor limit (RLIMIT_NOFILE); unset keeps the test's own.
  std::optional<int> max_open_files;
};

// The real ssp_server binary as a child process: its own port (SSP_LISTEN_ADDRESS
// 127.0.0.1:<port>), its own workspace folder (the workspace-root variable) holding log/, and
// its standard output and error captured to files. Killed and cleaned up on destruction.
//
//   testsupport::ServiceProcess service;
//   ASSERT_TRUE(service.listening()) << service.Stderr();
//   auto answer = service.Call("GET", "/");
class ServiceProcess {
 public:
  explicit ServiceProcess(ServiceOptions options = {});
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess();

  bool started() const { return pid_ > 0; }
  // True once the process listened on its port.
  bool listening() const { return listening_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& workspace() const { return workspace_; }

  // Texts of the two log files and of the captured output, as they stand now.
  std::string ServiceLog() const;
  std::string DbLog() const;
  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until standard error holds `text` (woken by each write to it); false after `timeout`.
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) const;

  // Waits for the process to end by itself: its exit status, or nullopt when it still runs
  // after `timeout` or was ended by a signal.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends `signal` (SIGTERM: the orderly stop) and waits as WaitForExit does.
  std::optional<int> Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends `signal` and returns at once.
  void Signal(int signal) const;
  // SIGKILL and reap.
  void Kill();

  // One request on a fresh connection to the service.
  std::optional<HttpResponse> Call(
      std::string_view method, std::string_view target, std::string_view body = "",
      const std::vector<std::pair<std::string, std::string>>& headers = {}) const;

 private:
  void Launch(const ServiceOptions& options);
  void WaitUntilListening();
  bool Reap(bool block);

  pid_t pid_ = -1;
  int port_ = 0;
  bool listening_ = false;
  std::optional<int> exit_status_;
  bool ended_ = false;
  std::string workspace_;
};

// Reads a whole file; empty text when it cannot be read.
std::string ReadFileText(const std::string& path);

// The most resident memory process `pid` has held (VmHWM); 0 when it cannot be read.
size_t PeakResidentBytes(pid_t pid);

}  // namespace testsupport
