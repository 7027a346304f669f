// The Windows half's text: the program's own lines as they go to a file or pipe, and UTF-16 to
// Shift-JIS.
#include "runtime/windows/windows_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime/console/terminal.h"
#include "test_support.h"

namespace mbx {
namespace {

TEST(LinesForCodePage, ShiftJisWhereTheLineFitsUtf8ElseAndCrLfAlways) {
  const std::string japanese = "\xE5\x8F\x97\xE4\xBF\xA1.ML: unchanged\n";  // 受信.ML
  const std::string wave = "A\xE3\x80\x9C" "B.ML: unchanged\n";             // A〜B.ML
  const std::string emoji = "\xF0\x9F\x98\x80.ML: unchanged\n";              // no Shift-JIS form
  const struct {
    std::string utf8;
    unsigned code_page;
    std::string out;
  } cases[] = {
      {japanese, 932, "\x8E\xF3\x90M.ML: unchanged\r\n"},
      {wave, 932, "A\x81\x60" "B.ML: unchanged\r\n"},
      {emoji, 932, "\xF0\x9F\x98\x80.ML: unchanged\r\n"},
      // Line by line: only the line that cannot be held stays UTF-8.
      {japanese + emoji, 932, "\x8E\xF3\x90M.ML: unchanged\r\n\xF0\x9F\x98\x80.ML: unchanged\r\n"},
      {japanese, 65001, "\xE5\x8F\x97\xE4\xBF\xA1.ML: unchanged\r\n"},
      {japanese, 437, "\xE5\x8F\x97\xE4\xBF\xA1.ML: unchanged\r\n"},
      {"mbxorder: INBOX.ML: cannot open (error 53)\r\n", 932, "mbxorder: INBOX.ML: cannot open (error 53)\r\n"},
      {"no line end", 932, "no line end"},
      {"\n\n", 65001, "\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesForCodePage(c.utf8, c.code_page), c.out) << c.utf8;
}

TEST(ShiftJisFromWide, RefusesWhatHasNoShiftJisForm) {
  std::string sjis;
  EXPECT_TRUE(ShiftJisFromWide(L"\x53D7\xFF71x", &sjis));  // 受ｱx
  EXPECT_EQ(sjis, "\x8E\xF3\xB1x");
  EXPECT_FALSE(ShiftJisFromWide(L"\x00E9", &sjis));        // é: no best fit to "e"
  EXPECT_FALSE(ShiftJisFromWide(L"\xD83D\xDE00", &sjis));  // a surrogate pair
  EXPECT_FALSE(ShiftJisFromWide(L"\xD83D", &sjis));        // an unpaired surrogate
}

// The diagnostic sink on standard error, sent to a file: every line ends in CR LF.
TEST(LinesForCodePage, IsWhatAFileOnAStandardStreamGets) {
  testing::TempDir dir;
  std::wstring path;
  ASSERT_TRUE(WideFromUtf8(dir / "errors.txt", &path));
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(SetStdHandle(STD_ERROR_HANDLE, file));
  const std::string line = "mbxorder: \xE5\x8F\x97\xE4\xBF\xA1.ML: locked (error 70)\n";
  FdSink(kStandardError, FdSink::Text::kLines).Write(line);
  FdSink(kStandardError, FdSink::Text::kUtf8).Write(line);  // kept as it is
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(file);
  const std::string lines = LinesForCodePage(line, GetConsoleOutputCP());
  EXPECT_TRUE(lines.ends_with("\r\n"));
  EXPECT_EQ(testing::ReadFile(dir / "errors.txt"), lines + line);
}

}  // namespace
}  // namespace mbx
