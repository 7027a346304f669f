#include "reading/mail_address.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(MailAddress, APartyIsItsOwnAddressOnlyWhenItIsOne) {
  const struct {
    std::string text;
    bool address;
  } cases[] = {
      {"yamada@example", true},   {"a.b+c@mail.example.jp", true}, {"x@y", true},
      {"o'neil@example", true},   {"@example", false},             {"yamada@", false},
      {"a@b@c", false},           {"to yamada", false},            {"yamada @example", false},
      {"a..b@example", false},    {".a@example", false},           {"a@example.", false},
      {"<a@example>", false},     {"a,b@example", false},          {"\"a\"@example", false},
      {"\x8E\x52@example", false}, {"", false},                    {"a@\xE5\x8F\x97", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMailAddress(c.text), c.address) << c.text;
}

TEST(MailAddress, AnyOtherPartyGetsAPlaceholderThatNoMailReaches) {
  const auto address = [](std::string_view party) {
    std::string out;
    AppendPartyAddress(party, out);
    return out;
  };
  EXPECT_EQ(address("yamada@example"), "yamada@example");
  EXPECT_EQ(address(""), "unknown@party.mbxorder.invalid");
  EXPECT_EQ(address("suzuki"), "suzuki@party.mbxorder.invalid");
  EXPECT_EQ(address("first.last"), "first.last@party.mbxorder.invalid");
  // Text that is no atom: a hash of its bytes, the same for the same party, apart for two.
  const std::string yamada = address("\x8E\x52\x93\x63"), to_yamada = address("to yamada");
  for (const std::string& placeholder : {yamada, to_yamada}) {
    EXPECT_EQ(placeholder.size(), 17 + std::string_view("@party.mbxorder.invalid").size()) << placeholder;
    EXPECT_EQ(placeholder[0], 'x') << placeholder;
    EXPECT_TRUE(IsMailAddress(placeholder)) << placeholder;
  }
  EXPECT_NE(yamada, to_yamada);
  EXPECT_EQ(address("\x8E\x52\x93\x63"), yamada);
  EXPECT_TRUE(IsMailAddress(kDefaultOwner));
  EXPECT_TRUE(std::string_view(kDefaultOwner).ends_with(".invalid"));
}

}  // namespace
}  // namespace mbx
