#include "reading/mail_address.h"

#include <cinttypes>
#include <cstdio>

#include "runtime/text/hash.h"

namespace mbx {
namespace {

constexpr std::string_view kPlaceholderDomain = "party.mbxorder.invalid";

// RFC 5322's atext: letters, digits and !#$%&'*+-/=?^_`{|}~.
bool IsAtomCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A dot-atom: atoms joined by single dots.
bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' ? text[i - 1] == '.' : !IsAtomCharacter(text[i])) return false;
  }
  return true;
}

}  // namespace

bool IsMailAddress(std::string_view text) {
  const std::size_t at = text.find('@');
  return at != std::string_view::npos && IsDotAtom(text.substr(0, at)) && IsDotAtom(text.substr(at + 1));
}

void AppendPartyAddress(std::string_view party, std::string& out) {
  if (IsMailAddress(party)) {
    out += party;
    return;
  }
  if (party.empty()) {
    out += "unknown";
  } else if (IsDotAtom(party)) {
    out += party;
  } else {
    char hash[24];
    std::snprintf(hash, sizeof hash, "x%016" PRIx64, Hash64(party));
    out += hash;
  }
  out += '@';
  out += kPlaceholderDomain;
}

}  // namespace mbx
