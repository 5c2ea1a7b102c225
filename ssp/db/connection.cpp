/*
 * Turns a data source into one logged-in MySQL connection. ParseAddress splits "host[:port]" into
 * an Endpoint. Connection::Open then sets up the client library once per process, creates a
 * handle, forces TCP, utf8mb4 and a 4 MiB packet cap, and logs in. Failures come back as db::Error
 * values, with server errors formatted by ErrorText, and the Connection closes its MYSQL* through
 * Free.
 */
#include "ssp/db/connection.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "platform/settings/settings.h"

namespace db {

namespace {

// 4 << 20 bytes is 4 MiB; it is an unsigned long because the packet option reads one through a
// pointer.
constexpr unsigned long kMaxPacket = 4UL << 20;

void EnsureLibrary() {
  // The client library's global set-up is not safe to race; every later call is.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

std::optional<unsigned int> ParsePort(std::string_view text) {
  unsigned int port = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), port);
  // Rejects empty text, trailing non-digits (caught by res.ptr, e.g. "3306x"), a sign or an
  // overflow of unsigned int (caught by res.ec), 0, and values above 65535 such as "99999".
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || port == 0 ||
      port > 65535) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

DataSource DataSourceFromSettings() {
  const settings::Settings& s = settings::Get();
  return DataSource{s.mysql_user, s.mysql_password, s.mysql_address, s.mysql_schema};
}

std::variant<Endpoint, Error> ParseAddress(const std::string& address) {
  const auto bad = [&](const char* why) {
    return Error{Error::Kind::Open, "invalid MySQL address \"" + address + "\": " + why};
  };
  std::string_view text(address);
  std::string_view host = text;
  std::optional<std::string_view> port_text;
  // Bracketed form: "[::1]:3306" gives host "::1" and port text "3306", while "[::1]" alone keeps
  // the default port.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return bad("missing ']'");
    }
    host = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    // Only ':' may follow ']'. "[::1]x" is refused, and "[::1]:" yields empty port text, which
    // ParsePort rejects.
    if (!after.empty() && after.front() != ':') {
      return bad("text after ']'");
    }
    if (!after.empty()) {
      port_text = after.substr(1);
    }
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    // A second ':' outside brackets, as in "a:b:c", is refused, so IPv6 hosts must be bracketed.
    if (text.find(':', colon + 1) != std::string_view::npos) {
      return bad("too many ':'");
    }
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  Endpoint out;
  // An empty host is the local one, as in ":3306".
  out.host = host.empty() ? std::string("127.0.0.1") : std::string(host);
  // Without port text, out.port keeps Endpoint's default of 3306.
  if (port_text) {
    auto port = ParsePort(*port_text);
    if (!port) {
      return bad("the port must be a number from 1 to 65535");
    }
    out.port = *port;
  }
  return out;
}

std::string ErrorText(unsigned int code, const char* sqlstate, const char* message) {
  // Client-side errors (2000 and up) carry no meaningful SQL state.
  if (code > 0 && code < 2000) {
    return "Error " + std::to_string(code) + " (" + sqlstate + "): " + message;
  }
  return message;
}

std::variant<Connection, Error> Connection::Open(const DataSource& source, const Endpoint& endpoint,
                                                 std::optional<std::chrono::seconds> limit) {
  EnsureLibrary();
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) {
    return Error{Error::Kind::Connect, "out of memory for a MySQL handle"};
  }
  // Wrapping the handle at once means every later return closes it through Free.
  Connection conn(mysql);
  // "localhost" would otherwise mean the Unix socket.
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &kMaxPacket);
  if (limit) {
    // The limit is taken in whole seconds, floored at 1, so a zero or negative limit becomes one
    // second.
    const unsigned int seconds = static_cast<unsigned int>(std::max<int64_t>(1, limit->count()));
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  }
  if (mysql_real_connect(mysql, endpoint.host.c_str(), source.user.c_str(), source.password.c_str(),
                         source.schema.c_str(), endpoint.port, nullptr, 0) == nullptr) {
    // The error text is read while conn still owns the handle; conn closes it only after this
    // return value is built.
    return Error{Error::Kind::Connect,
                 ErrorText(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql))};
  }
  return conn;
}

void Connection::Free::operator()(MYSQL* mysql) const { mysql_close(mysql); }

}  // namespace db
