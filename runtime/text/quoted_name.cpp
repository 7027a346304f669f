#include "runtime/text/quoted_name.h"

#include <cstdio>

namespace mbx {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool NeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\'' || c == '"' || c == '`' || IsControl(c)) return true;
  }
  return false;
}

// A control character as the shell's $'...' form writes it.
std::string Escaped(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "\\%03o", c);
      return text;
    }
  }
}

}  // namespace

std::string QuotedName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  // Plain runs go inside single quotes; a quote is '\'' and a control character $'\n', each
  // written between two quoted runs.
  std::string quoted = "'";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\'') {
      quoted += "'\\''";
    } else if (IsControl(c)) {
      quoted += "'$'" + Escaped(c) + "''";
    } else {
      quoted += ch;
    }
  }
  quoted += "'";
  // An empty quoted run at either end says nothing (except for the empty name itself).
  if (quoted.size() > 2 && quoted.starts_with("''")) quoted.erase(0, 2);
  if (quoted.size() > 2 && quoted.ends_with("''")) quoted.erase(quoted.size() - 2);
  return quoted;
}

}  // namespace mbx
