/*
 * Runs the real service binary as a child process for a test and reads back what it left behind.
 * The constructor makes a temporary workspace, then Launch forks and execs the binary with the
 * test's environment plus the listen address and workspace variables, sending standard output and
 * error to files in that workspace. WaitUntilListening then polls /proc until the child owns a
 * listening socket on its port or has ended. Reap is the one place that collects the child and
 * records whether it ended and its exit status; WaitForExit, Stop, Kill and the destructor all go
 * through it. Logs and captured output are read fresh from their files on each call.
 */
#include "tests/support/service_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/settings/settings.h"
#include "tests/support/redis_server.h"

extern char** environ;

namespace testsupport {
namespace {

// True when `pid` holds a socket listening on `port`, so a test never mistakes another
// process's listener for the service's.
bool OwnsListener(pid_t pid, int port) {
  // Inodes of listening sockets on `port`, from both the IPv4 and IPv6 tables, stored as
  // "socket:[inode]", the text that the process's fd symlinks read as.
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line is the column header.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      size_t colon = local.rfind(':');
      // State 0A is a listening socket; the local port is hex after the last colon, so
      // "0100007F:1F90" gives 0x1F90 = 8080.
      if (state == "0A" && colon != std::string::npos &&
          std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
        inodes.insert("socket:[" + inode + "]");
      }
    }
  }
  // With no listener on the port at all, there is no need to scan the process's descriptors.
  if (inodes.empty()) {
    return false;
  }
  std::error_code error;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  // If the process is gone or its fd folder cannot be read, the error is kept and the loop sees no
  // entries, so the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code link_error;
    auto target = std::filesystem::read_symlink(entry.path(), link_error);
    if (!link_error && inodes.count(target.string()) != 0) {
      return true;
    }
  }
  return false;
}

// The environment goes into a map keyed by name, so later assignments replace a variable instead
// of duplicating it; entries without '=' are dropped.
std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
      out[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
  }
  return out;
}

std::string MakeWorkspace() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ssp-service-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; on failure the workspace is the empty string.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return "";
  }
  return pattern;
}

}  // namespace

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ServiceProcess::ServiceProcess(ServiceOptions options) {
  workspace_ = MakeWorkspace();
  if (options.make_log_dir) {
    std::filesystem::create_directories(workspace_ + "/log");
  }
  // A free port can be taken by another test between the pick and the bind: pick again then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = options.port != 0 ? options.port : FreePort();
    Launch(options);
    if (!options.wait_until_listening) {
      return;
    }
    WaitUntilListening();
    // The address-in-use case is recognised only by exit status 2 together with that message in
    // standard error.
    bool lost_port = !listening_ && exit_status_ == 2 &&
                     Stderr().find("address already in use") != std::string::npos;
    // An explicit port is never retried, since picking again would give the same port.
    if (options.port != 0 || !lost_port) {
      return;
    }
  }
}

void ServiceProcess::Launch(const ServiceOptions& options) {
  // Clears the state left by an earlier attempt, so that Reap and the exit status describe only
  // the new child.
  pid_ = -1;
  ended_ = false;
  exit_status_.reset();
  std::map<std::string, std::string> env = CurrentEnvironment();
  env["SSP_LISTEN_ADDRESS"] = "127.0.0.1:" + std::to_string(port_);
  env[settings::Get().workspace_env_name] = workspace_;
  // The caller's variables are applied last: a value overrides, nullopt removes.
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : env) {
    env_texts.push_back(name + "=" + value);
  }
  std::vector<std::string> arg_texts{SSP_SERVER_BINARY};
  arg_texts.insert(arg_texts.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  std::vector<char*> envp;
  // The char pointers point into arg_texts and env_texts, which are not resized afterwards, so the
  // pointers stay valid up to execve.
  for (std::string& text : arg_texts) {
    argv.push_back(text.data());
  }
  for (std::string& text : env_texts) {
    envp.push_back(text.data());
  }
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  // Opened before the fork so the child inherits them. They are truncated on each launch, so after
  // a retry standard error holds only that attempt's output.
  int out = ::open((workspace_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open((workspace_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_ = ::fork();
  // In the child: it is killed if the test process dies, its output goes to the files, and its
  // descriptor limit is set before exec. If execve fails, it exits with status 127.
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (options.max_open_files) {
      rlimit files{static_cast<rlim_t>(*options.max_open_files),
                   static_cast<rlim_t>(*options.max_open_files)};
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

void ServiceProcess::WaitUntilListening() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 10 ms for at most 20 s; if the child ends first, listening_ stays false.
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (OwnsListener(pid_, port_)) {
      listening_ = true;
      return;
    }
    if (Reap(false)) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServiceProcess::~ServiceProcess() {
  // Kills and reaps the child before its workspace is removed.
  Kill();
  if (!workspace_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(workspace_, ignored);
  }
}

bool ServiceProcess::Reap(bool block) {
  // After the child has ended, the cached result answers; with no child, the answer is false.
  if (pid_ <= 0 || ended_) {
    return ended_;
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the child is not yet marked
  // ended.
  pid_t got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (got != pid_) {
    return false;
  }
  ended_ = true;
  // A child ended by a signal leaves exit_status_ empty, so WaitForExit returns nullopt for it.
  if (WIFEXITED(status)) {
    exit_status_ = WEXITSTATUS(status);
  }
  return true;
}

std::optional<int> ServiceProcess::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Reap(false) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_status_;
}

void ServiceProcess::Signal(int signal) const {
  // Checking ended_ keeps a reaped pid, which the system may have reused, from being signalled.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, signal);
  }
}

std::optional<int> ServiceProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  Signal(signal);
  return WaitForExit(timeout);
}

void ServiceProcess::Kill() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    // Blocks until the killed child is collected, so no zombie is left behind.
    Reap(true);
  }
}

std::string ServiceProcess::ServiceLog() const {
  return ReadFileText(workspace_ + "/log/sspdefault.log");
}

std::string ServiceProcess::DbLog() const {
  return ReadFileText(workspace_ + "/log/dspdefault.log");
}

std::string ServiceProcess::Stdout() const { return ReadFileText(workspace_ + "/stdout.txt"); }

std::string ServiceProcess::Stderr() const { return ReadFileText(workspace_ + "/stderr.txt"); }

bool ServiceProcess::WaitForStderr(std::string_view text, std::chrono::milliseconds timeout) const {
  const std::string path = workspace_ + "/stderr.txt";
  const int watch = ::inotify_init1(IN_CLOEXEC);
  // Each write to the stderr file raises IN_MODIFY on this descriptor and wakes the poll below.
  const bool watching = watch >= 0 && ::inotify_add_watch(watch, path.c_str(), IN_MODIFY) >= 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool found = false;
  // The text is checked before each wait, so text already present returns at once. If the watch
  // could not be set up, the loop is skipped and only the last check runs.
  while (watching && !(found = Stderr().find(text) != std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{watch, POLLIN, 0};
    // Waits only for the time left before the deadline; a timeout or a poll error ends the wait.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    // The events are drained and not examined; only their arrival matters.
    char events[4096];
    (void)::read(watch, events, sizeof events);
  }
  if (watch >= 0) {
    ::close(watch);
  }
  // One more read catches a write that lands between the last check and the deadline.
  return found || Stderr().find(text) != std::string::npos;
}

std::optional<HttpResponse> ServiceProcess::Call(
    std::string_view method, std::string_view target, std::string_view body,
    const std::vector<std::pair<std::string, std::string>>& headers) const {
  return HttpCall(port_, method, target, body, headers);
}

// The most resident memory process `pid` has held (VmHWM); 0 when it cannot be read.
size_t PeakResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      // The line reads like "VmHWM:   1234 kB"; stoull skips the spaces and stops at " kB", so
      // this gives 1234 × 1024 = 1263616 bytes.
      return std::stoull(line.substr(6)) * 1024;
    }
  }
  return 0;
}

}  // namespace testsupport
