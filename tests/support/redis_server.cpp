/*
 * Starts a private redis-server child process on a loopback port and returns once it replies to
 * PING. When the child exits early, usually because another process took the port in the meantime,
 * it retries on a new port. Stop kills the child with SIGKILL and reaps it. SharedRedisAddress
 * returns the environment variable's address when one is set; otherwise it returns the address of
 * one server that lives for the whole process.
 */
#include "tests/support/redis_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// A reply starting with '+' (simple string) or '-' (error) counts, so a server that demands a
// password still passes.
bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const char ping[] = "PING\r\n";
    char buf[16] = {};
    // Any reply will do: a server that wants a password answers PING with NOAUTH.
    ok = write(fd, ping, sizeof ping - 1) == static_cast<ssize_t>(sizeof ping - 1) &&
         read(fd, buf, sizeof buf - 1) > 0 && (buf[0] == '+' || buf[0] == '-');
  }
  close(fd);
  return ok;
}

// The argv pointers point into `args`, which the child still holds when it calls exec. Exit code
// 127 marks a failed exec, for example when redis-server is not on PATH.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test process that crashes takes its server along
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

// Port 0 lets the kernel pick a port, which is read back and released. Another process can take it
// before the server binds, so callers must be ready to retry.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

RedisServer::RedisServer(const std::string& extra_args, int port) {
  // A caller-given port gets one attempt; with port 0, up to five fresh ports are tried.
  const int attempts = port == 0 ? 5 : 1;
  for (int attempt = 0; attempt < attempts && pid_ <= 0; ++attempt) {
    port_ = port == 0 ? FreePort() : port;
    std::vector<std::string> args{
        "redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
        "--save",       "",       "--appendonly",        "no",     "--dir",
        "/tmp"};
    std::istringstream extra(extra_args);
    for (std::string word; extra >> word;) {
      args.push_back(word);
    }
    pid_ = Spawn(args);
    // Up to 500 checks 10 ms apart, about 5 s per attempt, end early when the child exits.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      if (Answers(port_)) {
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // it exited: the port was taken meanwhile, try another
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached when the child did not answer in time or exited. pid_ stays -1 afterwards, so when
    // every attempt fails, running() is false.
    Stop();
  }
}

RedisServer::~RedisServer() { Stop(); }

void RedisServer::Stop() {
  if (pid_ <= 0) {
    return;
  }
  // The blocking waitpid reaps the child so no zombie remains. Setting pid_ to -1 makes a second
  // Stop, such as the destructor's, do nothing.
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string SharedRedisAddress() {
  if (const char* env = std::getenv("SSP_REDIS_ADDRESS"); env != nullptr && *env != '\0') {
    return env;
  }
  // Built once on the first call, even when several threads call at once, and killed at process
  // exit.
  static RedisServer server;
  return server.address();
}

}  // namespace testsupport
