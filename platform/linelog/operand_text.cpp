/*
 * Formats floats for log operands. NaN and the signed infinities are written by name. Other values
 * get their shortest round-trip digits, in exponent form when the decimal exponent is below -4 or
 * at least 6, and in fixed form otherwise.
 */
#include "platform/linelog/operand_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace linelog {
namespace {

template <class F>
std::string Shortest(F value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "+Inf" : "-Inf";
  }
  char buffer[64];
  auto scientific =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, scientific.ptr);
  // Example: 1.5e+06 has exponent 6 and is kept as is, while 1.5e+05 is printed fixed as 150000.
  int exponent = std::atoi(text.c_str() + text.find('e') + 1);
  if (exponent < -4 || exponent >= 6) {
    return text;
  }
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

}  // namespace

std::string FormatFloat(double value) { return Shortest(value); }
std::string FormatFloat(float value) { return Shortest(value); }

}  // namespace linelog
