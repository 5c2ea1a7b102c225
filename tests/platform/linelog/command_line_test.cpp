/*
 * Checks CheckCommandLine against a program that defines no flags: it returns nothing when the
 * arguments are acceptable and otherwise the text to report, which ends in a usage line.
 */
#include "platform/linelog/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckCommandLine, Table) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> out;
  };
  const std::string usage = "Usage of ./ssp_server:\n";
  // Scanning stops at the first plain word, at --, at a lone - or at an empty argument, so later
  // flags are never judged. -h, --help and -help=1 give usage alone; the text after = is dropped
  // before naming the flag; three dashes or an empty name is bad syntax.
  for (const Case& c : {
           Case{{"./ssp_server"}, std::nullopt},
           Case{{"./ssp_server", "word"}, std::nullopt},
           Case{{"./ssp_server", "word", "-x"}, std::nullopt},
           Case{{"./ssp_server", "-v"}, "flag provided but not defined: -v\n" + usage},
           Case{{"./ssp_server", "--verbose=1"},
                "flag provided but not defined: -verbose\n" + usage},
           Case{{"./ssp_server", "-h"}, usage},
           Case{{"./ssp_server", "--help"}, usage},
           Case{{"./ssp_server", "-help=1"}, usage},
           Case{{"./ssp_server", "---x"}, "bad flag syntax: ---x\n" + usage},
           Case{{"./ssp_server", "--", "-x"}, std::nullopt},
           Case{{"./ssp_server", "-"}, std::nullopt},
           Case{{"./ssp_server", "-", "-x"}, std::nullopt},
           Case{{"./ssp_server", ""}, std::nullopt},
           Case{{"./ssp_server", "-=x"}, "bad flag syntax: -=x\n" + usage},
           Case{{"./ssp_server", "--="}, "bad flag syntax: --=\n" + usage},
           Case{{"./ssp_server", "-a=b=c"}, "flag provided but not defined: -a\n" + usage},
       }) {
    std::string joined;
    for (const std::string& arg : c.args) {
      joined += "[" + arg + "]";
    }
    EXPECT_EQ(linelog::CheckCommandLine(c.args), c.out) << joined;
  }
}

}  // namespace
