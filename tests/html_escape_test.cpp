#include "reading/html_escape.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(HtmlEscape, MarkupAndControlCharactersBecomeText) {
  const struct {
    std::string utf8, html;
  } cases[] = {
      {"plain text, \xE4\xBC\x9A\xE8\xAD\xB0 and a tab\tand\nlines", "plain text, \xE4\xBC\x9A\xE8\xAD\xB0 and a tab\tand\nlines"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=\"alert('x')\">", "&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;"},
      {"</pre>&amp;&lt;&#60;", "&lt;/pre&gt;&amp;amp;&amp;lt;&amp;#60;"},
      // A NUL, which the parser drops, a CR, which it turns into a line end, ESC and DEL: signs.
      {std::string("a\0b", 3) + "\rc\x1B" "d\x7F", "a\xE2\x90\x80" "b\xE2\x90\x8D" "c\xE2\x90\x9B" "d\xE2\x90\xA1"},
      {"\x1F", "\xE2\x90\x9F"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "<p>";
    AppendHtmlText(c.utf8, out);
    EXPECT_EQ(out, "<p>" + c.html) << c.utf8;
  }
}

TEST(HtmlEscape, ShiftJisIsConvertedWithEachBadByteAsReplacementAndEscaped) {
  std::string scratch = "left over", out;
  // 会議 <, a lone lead byte before "&", a byte that begins no character.
  EXPECT_EQ(AppendHtmlFromShiftJis("\x89\xEF\x8B\x63 <\x81&\xA0", scratch, out), 2u);
  // (0x81 0x26 is no character: the lead byte becomes U+FFFD and "&" is read anew; A0h is a
  // katakana-range byte with no character.)
  EXPECT_EQ(out, "\xE4\xBC\x9A\xE8\xAD\xB0 &lt;\xEF\xBF\xBD&amp;\xEF\xBF\xBD");
}

TEST(HtmlEscape, ANameIsOneUrlSegment) {
  const struct {
    std::string name, segment;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"Old Mail", "Old%20Mail"},
      {"a/b\\c?d#e%f\"g<h>'&", "a%2Fb%5Cc%3Fd%23e%25f%22g%3Ch%3E%27%26"},
      {"inbox.2020-x_y~", "inbox.2020-x_y~"},
      {"\xE5\x8F\x97\xE4\xBF\xA1", "%E5%8F%97%E4%BF%A1"},
      {"\x8E\xF3", "%8E%F3"},  // a name spelled in Shift-JIS keeps its bytes
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUrlSegment(c.name, out);
    EXPECT_EQ(out, c.segment) << c.name;
  }
}

}  // namespace
}  // namespace mbx
