#include "runtime/charsets/charset.h"

#include <gtest/gtest.h>

namespace mbx {
namespace {

TEST(Charset, LocaleCodesetsChooseTheTarget) {
  EXPECT_EQ(TargetCharsetFor("UTF-8"), "UTF-8");
  EXPECT_EQ(TargetCharsetFor("ANSI_X3.4-1968"), "UTF-8");  // the C locale
  EXPECT_EQ(TargetCharsetFor("SHIFT_JIS"), "");
  EXPECT_EQ(TargetCharsetFor("CP932"), "");
  EXPECT_EQ(TargetCharsetFor("EUC-JP"), "EUC-JP");
}

TEST(Charset, ConvertsToUtf8AndJoinsACharacterSplitOverTwoWrites) {
  CharsetConverter converter("UTF-8");
  std::string out;
  converter.Convert("A\x8E", out);  // 受 split after its lead byte
  EXPECT_EQ(out, "A");
  EXPECT_TRUE(converter.has_pending());
  converter.Convert("\xF3" "B\xB1", out);  // and a half-width katakana ｱ
  EXPECT_EQ(out, "A\xE5\x8F\x97" "B\xEF\xBD\xB1");
}

TEST(Charset, AByteWithoutMappingBecomesAQuestionMark) {
  CharsetConverter converter("UTF-8");
  std::string out;
  converter.Convert("x\xFD" "y\x85\x40z", out);  // FDh and 8540h have no mapping
  converter.Convert("\x81", out);
  converter.Finish(out);  // a lead byte left alone at the end
  EXPECT_EQ(out, "x?y?z?");
}

TEST(Charset, FileNamesInTheLocalesSetBecomeShiftJisForTheScreen) {
  EXPECT_EQ(NameAsShiftJis("\xE5\x8F\x97.ML", "UTF-8"), "\x8E\xF3.ML");  // 受.ML
  EXPECT_EQ(NameAsShiftJis("A\xFF" "B.ML", "UTF-8"), "A?B.ML");          // not UTF-8
  EXPECT_EQ(NameAsShiftJis("\xF0\x9F\x98\x80.ML", "UTF-8"), "?.ML");   // no Shift-JIS form
  EXPECT_EQ(NameAsShiftJis("\x8E\xF3.ML", ""), "\x8E\xF3.ML");
}

TEST(Charset, FileNamesInTheLocalesSetBecomeUtf8) {
  const struct {
    std::string name, charset, utf8;
  } cases[] = {
      {"\xE5\x8F\x97.ML", "UTF-8", "\xE5\x8F\x97.ML"},                    // 受.ML, as it is
      {"A\xFF" "B.ML", "UTF-8", "A\xEF\xBF\xBD" "B.ML"},                   // not UTF-8: U+FFFD
      {"\xE5\x8F.ML", "utf8", "\xEF\xBF\xBD\xEF\xBF\xBD.ML"},                // a cut-off character
      {"\xF0\x9F\x98\x80.ML", "UTF-8", "\xF0\x9F\x98\x80.ML"},              // no Shift-JIS form: kept
      {"\x8E\xF3.ML", "", "\xE5\x8F\x97.ML"},                             // a Shift-JIS locale's name
      {"\x8E.ML", "", "\xEF\xBF\xBD.ML"},
#if !defined(_WIN32)  // Windows spells every name in UTF-8
      {"\xBC\xF5.ML", "EUC-JP", "\xE5\x8F\x97.ML"},                        // 受 in EUC-JP
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(NameAsUtf8(c.name, c.charset), c.utf8) << c.name << " in " << c.charset;
}

TEST(Charset, ConvertsOneCharacterOrSaysItCannot) {
  CharsetConverter converter("UTF-8");
  std::string out;
  EXPECT_TRUE(converter.ConvertCharacter("\x8E\xF3", 2, out));
  EXPECT_FALSE(converter.ConvertCharacter("\x85\x40", 2, out));
  EXPECT_FALSE(converter.ConvertCharacter("\x81", 1, out));
  EXPECT_EQ(out, "\xE5\x8F\x97");
  CharsetConverter none("");
  EXPECT_FALSE(none.ConvertCharacter("a", 1, out));
}

// The characters that JIS spells otherwise than code page 932 (a name typed on a Mac, or in a JIS
// input method) reach the screen as the Shift-JIS character they stand for, on every system.
TEST(Charset, JisSpellingsOfShiftJisCharactersTakeTheirShiftJisForm) {
  const struct {
    const char* utf8;
    const char* sjis;
  } cases[] = {
      {"\xE3\x80\x9C", "\x81\x60"},  // U+301C WAVE DASH
      {"\xEF\xBD\x9E", "\x81\x60"},  // U+FF5E FULLWIDTH TILDE, the code page's own
      {"\xE2\x80\x96", "\x81\x61"},  // U+2016 DOUBLE VERTICAL LINE
      {"\xE2\x88\x92", "\x81\x7C"},  // U+2212 MINUS SIGN
      {"\xE2\x80\x94", "\x81\x5C"},  // U+2014 EM DASH
      {"\xC2\xA2", "\x81\x91"},       // U+00A2 CENT SIGN
      {"\xC2\xA3", "\x81\x92"},       // U+00A3 POUND SIGN
      {"\xC2\xAC", "\x81\xCA"},       // U+00AC NOT SIGN
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameAsShiftJis(std::string("A") + c.utf8 + ".ML", "UTF-8"), std::string("A") + c.sjis + ".ML")
        << c.utf8;
  }
}

// Redirected from a console in code page 932 the text is the mail file's own bytes, also where a
// conversion through Unicode would choose another row for the same character.
TEST(Charset, ACodePageChoosesTheTargetAndShiftJisKeepsTheFilesBytes) {
  const struct {
    unsigned code_page;
    std::string target;
  } cases[] = {{932, ""}, {65001, "UTF-8"}, {437, "UTF-8"}, {1252, "UTF-8"}, {0, "UTF-8"}};
  for (const auto& c : cases) EXPECT_EQ(TargetCharsetForCodePage(c.code_page), c.target) << c.code_page;
  // 髙﨑 in the IBM extension row, 﨑髙 in the NEC-selected row, ≒ in the NEC row 13, ¬ in the
  // IBM row.
  const std::string sjis = "\xFB\xFC\xFA\xB1 \xED\x95\xEE\xE0 \x87\x90 \xFA\x54";
  CharsetConverter converter(TargetCharsetForCodePage(932));
  std::string out;
  converter.Convert(sjis, out);
  converter.Finish(out);
  EXPECT_EQ(out, sjis);
}

TEST(Charset, ShiftJisLocalesGetTheBytesUnchanged) {
  CharsetConverter converter("");
  std::string out;
  converter.Convert("\x8E\xF3\xFD", out);
  EXPECT_EQ(out, "\x8E\xF3\xFD");
}

}  // namespace
}  // namespace mbx
