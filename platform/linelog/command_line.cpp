/*
 * Rejects option-like arguments for a program that defines none, with the wording of a common flag
 * parser. Only the first argument after the program name is examined. A plain word, a lone "-" or
 * "--" ends the check with success. Anything else yields Reject's message followed by the usage
 * line.
 */
#include "platform/linelog/command_line.h"

#include <string_view>

namespace linelog {
namespace {

std::string Usage(const std::vector<std::string>& args) {
  return "Usage of " + (args.empty() ? std::string() : args.front()) + ":\n";
}

// The message for one option-like argument; empty when only the usage text is due.
std::string Reject(std::string_view arg) {
  // Here arg has at least two characters and starts with '-', so arg[1] exists. For example, --x=1
  // gives the name x=1 and then x.
  size_t dashes = arg[1] == '-' ? 2 : 1;
  std::string_view name = arg.substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return "bad flag syntax: " + std::string(arg) + "\n";
  }
  // The search starts at 1 because a leading = was rejected above.
  if (auto equals = name.find('=', 1); equals != std::string_view::npos) {
    name = name.substr(0, equals);
  }
  // -h, -help and --help=x ask only for usage, so no message line comes before it.
  if (name == "h" || name == "help") {
    return "";
  }
  return "flag provided but not defined: -" + std::string(name) + "\n";
}

}  // namespace

std::optional<std::string> CheckCommandLine(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      return std::nullopt;
    }
    return Reject(arg) + Usage(args);
  }
  return std::nullopt;
}

}  // namespace linelog
