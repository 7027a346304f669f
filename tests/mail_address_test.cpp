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

// A leading direction word is no part of the party; a word alone, or one that only begins so, is.
TEST(MailAddress, TheDirectionWordIsNoPartOfTheParty) {
  const struct {
    const char* tail_field;
    const char* party;
  } cases[] = {
      {"to yamada", "yamada"}, {"From suzuki@example", "suzuki@example"}, {"TO  tanaka", "tanaka"},
      {"from \x8E\x52\x93\x63", "\x8E\x52\x93\x63"}, {"to", "to"}, {"to ", "to "}, {"tomoko", "tomoko"},
      {"fromage", "fromage"}, {"yamada", "yamada"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PartyOf(c.tail_field), c.party) << c.tail_field;
}

// --me takes what a mail client's own-address setting takes, and nothing else.
TEST(MailAddress, TheOwnersAddressIsAddrOrAddrInBracketsAfterAName) {
  const struct {
    const char* text;
    bool taken;
    const char* name;
    const char* address;
  } cases[] = {
      {"me@example.org", true, "", "me@example.org"},
      {"<me@example.org>", true, "", "me@example.org"},
      {"Me Myself <me@example.org>", true, "Me Myself", "me@example.org"},
      {"\"Myself, Me\" <me@example.org>", true, "Myself, Me", "me@example.org"},
      {"\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>", true, "\xE5\xB1\xB1\xE7\x94\xB0", "yamada@example.jp"},
      {"  me@example.org  ", true, "", "me@example.org"},
      {"me", false, "", ""},
      {"Me <me>", false, "", ""},
      {"Me me@example.org", false, "", ""},
      {"me@example.org>", false, "", ""},
      {"<me@example.org", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string name = "?", address = "?";
    EXPECT_EQ(ParseOwnAddress(c.text, &name, &address), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(name, c.name) << c.text;
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
}

}  // namespace
}  // namespace mbx
