#include "reading/encoded_words.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/charsets/charset_detail.h"

namespace mbx {
namespace {

// The reader's side, written out plainly: unfolding, then each encoded word decoded and the
// blanks between two encoded words dropped.
std::string Base64Decoded(std::string_view text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    value = value << 6 | static_cast<unsigned>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

std::string FieldValue(const std::string& field, const std::string& name) {
  EXPECT_EQ(field.substr(0, name.size() + 2), name + ": ");
  EXPECT_EQ(field.back(), '\n');
  std::string unfolded;
  for (std::size_t i = name.size() + 2; i + 1 < field.size(); ++i) {
    if (field[i] == '\n') {
      EXPECT_EQ(field[i + 1], ' ') << field;  // every break is followed by a blank
      continue;
    }
    unfolded += field[i];
  }
  std::string text;
  bool last_was_word = false;
  std::string pending_blanks;
  for (std::size_t i = 0; i < unfolded.size();) {
    if (unfolded.compare(i, 10, "=?UTF-8?B?") == 0) {
      const std::size_t end = unfolded.find("?=", i + 10);
      if (!last_was_word) text += pending_blanks;
      pending_blanks.clear();
      const std::string word = Base64Decoded(std::string_view(unfolded).substr(i + 10, end - i - 10));
      // Each word holds whole characters (RFC 2047 allows no other).
      for (std::size_t at = 0; at < word.size(); at += Utf8SequenceLength(word.data() + at, word.size() - at)) {
        EXPECT_TRUE(static_cast<unsigned char>(word[at]) < 0x80 ||
                    Utf8SequenceLength(word.data() + at, word.size() - at) > 1)
            << field;
      }
      text += word;
      i = end + 2;
      last_was_word = true;
    } else if (unfolded[i] == ' ') {
      pending_blanks += ' ';
      ++i;
    } else {
      text += pending_blanks;
      pending_blanks.clear();
      text += unfolded[i++];
      last_was_word = false;
    }
  }
  return text + pending_blanks;
}

std::vector<std::string> Lines(const std::string& field) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = field.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(field.substr(start, end - start));
  }
  return lines;
}

TEST(EncodedWords, Base64) {
  const struct {
    std::string bytes, base64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"\xFF\xFE\xFD", "//79"}, {std::string(1, '\0'), "AA=="}};
  for (const auto& c : cases) {
    std::string out;
    AppendBase64(c.bytes, out);
    EXPECT_EQ(out, c.base64);
  }
}

TEST(EncodedWords, PlainAsciiStaysAndAnythingElseIsEncoded) {
  const struct {
    std::string text, field;
  } cases[] = {
      {"Merry Christmas", "Subject: Merry Christmas\n"},
      {"", "Subject: \n"},
      {"\xE4\xBC\x9A\xE8\xAD\xB0", "Subject: =?UTF-8?B?5Lya6K2w?=\n"},  // 会議
      {"Re: \xE4\xBC\x9A", "Subject: =?UTF-8?B?UmU6IOS8mg==?=\n"},
      {" leading blank", "Subject: =?UTF-8?B?IGxlYWRpbmcgYmxhbms=?=\n"},
      {"trailing blank ", "Subject: =?UTF-8?B?dHJhaWxpbmcgYmxhbmsg?=\n"},
      {"tab\there", "Subject: =?UTF-8?B?dGFiCWhlcmU=?=\n"},
      {"=?looks encoded?=", "Subject: =?UTF-8?B?PT9sb29rcyBlbmNvZGVkPz0=?=\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendTextField("Subject", c.text, out);
    EXPECT_EQ(out, c.field) << c.text;
    EXPECT_EQ(FieldValue(out, "Subject"), c.text) << out;
  }
}

// Long text of every kind comes back exactly, on lines within the limits, folded only where a
// reader takes the break out again.
TEST(EncodedWords, LongTextIsFoldedWithinTheLineLimitsAndReadBackExactly) {
  std::string japanese;
  for (int i = 0; i < 40; ++i) japanese += "\xE4\xBC\x9A";  // 会 x 40
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + (i % 3 ? " " : "   ");
  words += "end";
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {japanese, false},
      {"x" + japanese, false},
      {words, true},  // folded before runs of blanks
      {std::string(50, 'a') + " bbbbb      " + std::string(10, 'c'), true},  // never inside a run
      {std::string(100, 'a'), false},  // no blank to fold at: encoded
      {"Mail          (from sample 98/03/17 08:15:00        yamada@example", true},
      {"mail  \xE5\x8F\x97  " + japanese, false},
      {"\xF0\x9F\x98\x80" + japanese, false},  // four bytes, never split
  };
  for (const std::string& name : {std::string("Subject"), std::string("X-Mbxorder-Header")}) {
    for (const auto& c : cases) {
      std::string out;
      AppendTextField(name, c.text, out);
      EXPECT_EQ(FieldValue(out, name), c.text) << out;
      EXPECT_EQ(out.find("=?UTF-8?B?") == std::string::npos, c.plain) << out;
      EXPECT_GT(Lines(out).size(), c.text.size() > 80 ? 1u : 0u) << out;
      for (const std::string& line : Lines(out)) {
        EXPECT_LE(line.size(), c.plain ? 78u : 76u) << out;
        EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << out;
        EXPECT_NE(line.back(), ' ') << out;  // a blank before a break may be lost on the way
      }
    }
  }
}

TEST(EncodedWords, AddressFieldsQuoteOrEncodeTheDisplayName) {
  const struct {
    std::string display, address, field;
  } cases[] = {
      {"yamada@example", "yamada@example", "From: \"yamada@example\" <yamada@example>\n"},
      {"say \"hi\" \\", "a@b", "From: \"say \\\"hi\\\" \\\\\" <a@b>\n"},
      {"", "owner@mbxorder.invalid", "From: <owner@mbxorder.invalid>\n"},
      {"\xE5\xB1\xB1\xE7\x94\xB0", "x@party.mbxorder.invalid",
       "From: =?UTF-8?B?5bGx55Sw?= <x@party.mbxorder.invalid>\n"},  // 山田
  };
  for (const auto& c : cases) {
    std::string out;
    AppendAddressField("From", c.display, c.address, out);
    EXPECT_EQ(out, c.field);
  }
  // A display name too long for a line is encoded and folded; the address follows it on the last
  // line when it fits there, else on a line of its own.
  const std::string display(60, 'n');
  for (const std::string& address : {std::string("someone@example.com"), std::string(48, 'a') + "@example.com"}) {
    std::string out;
    AppendAddressField("From", display, address, out);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), address.size() < 30 ? 2u : 3u) << out;
    EXPECT_TRUE(lines.back().ends_with(" <" + address + ">")) << out;
    std::string phrase = out.substr(0, out.rfind(" <"));
    if (phrase.back() == '\n') phrase.pop_back();
    EXPECT_EQ(FieldValue(phrase + "\n", "From"), display) << out;
    for (const std::string& line : lines) EXPECT_LE(line.size(), 78u) << out;
  }
}

}  // namespace
}  // namespace mbx
