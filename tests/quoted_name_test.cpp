#include "runtime/text/quoted_name.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(QuotedName, PlainNamesStayAndOthersAreQuotedAsAShellReadsThem) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"INBOX.ML", "INBOX.ML"},
      {"mail/INBOX.v$$", "mail/INBOX.v$$"},            // no blank, quote or control character
      {"\xE5\x8F\x97\xE4\xBF\xA1.ML", "\xE5\x8F\x97\xE4\xBF\xA1.ML"},  // UTF-8 stays
      {"C:\\Mail\\IN.ML", "C:\\Mail\\IN.ML"},
      {"Old Mail.ML", "'Old Mail.ML'"},
      {"it's.ml", "'it'\\''s.ml'"},
      {"'a", "\\''a'"},
      {"a'", "'a'\\'"},
      {"'", "\\'"},
      {"say \"hi\".ml", "'say \"hi\".ml'"},
      {"back`tick.ml", "'back`tick.ml'"},
      {"a\nb.ml", "'a'$'\\n''b.ml'"},
      {"\tx", "$'\\t''x'"},
      {"x\r", "'x'$'\\r'"},
      {"\x1b[2J.ml", "$'\\033''[2J.ml'"},
      {"del\x7f", "'del'$'\\177'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotedName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace mbx
