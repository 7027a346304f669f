#include "runtime/errors/fatal_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "test_support.h"

namespace mbx {
namespace {

TEST(FatalError, CatalogueMessagesCarryTheirNumber) {
  // ファイルが見つかりません(ERR=53)
  EXPECT_EQ(CatalogueMessage(53), "\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1(ERR=53)");
  // 計算結果がオーバーフローしました(ERR=6)
  EXPECT_EQ(CatalogueMessage(6), "\x8Cv\x8EZ\x8C\x8B\x89\xCA\x82\xAA\x83I\x81[\x83o\x81[\x83t\x83\x8D\x81[\x82\xB5\x82\xDC\x82\xB5\x82\xBD(ERR=6)");
  // Every number the program can raise has its own message; others get the undefined one.
  const std::string undefined = CatalogueMessage(200);
  EXPECT_NE(undefined.find("(ERR=?\?)"), std::string::npos);
  for (int number : {5, 6, 7, 9, 10, 11, 13, 14, 16, 24, 25, 27, 51, 52, 53, 54, 57, 58, 59, 61, 62, 63, 64,
                     67, 68, 69, 70, 71, 72, 73, 74, 75, 76}) {
    const std::string message = CatalogueMessage(number);
    EXPECT_NE(message, undefined) << number;
    EXPECT_TRUE(message.ends_with("(ERR=" + std::to_string(number) + ")")) << number;
  }
}

TEST(FatalError, TheReportNamesTheModuleInEightCharactersAndTheAddress) {
  const auto error = testing::FatalErrorOf([] {
    ModuleScope scope(Module::kSDate);
    FatalError(13, CallSite{0x1234, 0x00AB});
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->module(), Module::kSDate);
  EXPECT_EQ(error->address(), "1234:00AB");
  EXPECT_EQ(FatalReport(*error), "\r\n" + CatalogueMessage(13) + "\r\nmodule=S_DATE   at address " +
                                     error->address() + "\r\n");
  EXPECT_EQ(ExitStatusFor(*error), 13);
  // Outside the scope, failures belong to the main module again.
  EXPECT_EQ(testing::FatalErrorOf([] { FatalError(5, CallSite{0, 1}); })->module(), Module::kMbxorder);
}

// Each place in the program that raises a fatal error names its own fixed address, written there
// as a literal, so that an address in a report leads to one place and stays the same from build
// to build.
TEST(FatalError, EveryRaisingPlaceOfTheProgramHasItsOwnAddress) {
  const std::regex literal(R"(CallSite\{\s*0x([0-9A-F]{4}),\s*0x([0-9A-F]{4})\s*\})");
  std::map<std::string, std::string> seen;  // address -> where it is written
  for (const char* directory : {"command_line", "reading", "ordering", "mail_file", "keys", "files", "runtime"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(MBX_SOURCE_DIR) / directory)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
        const std::string address = (*it)[1].str() + ":" + (*it)[2].str();
        const std::string place = entry.path().filename().string() + " at byte " + std::to_string(it->position());
        const auto [earlier, added] = seen.emplace(address, place);
        EXPECT_TRUE(added) << address << " is written at " << earlier->second << " and at " << place;
      }
    }
  }
  EXPECT_GT(seen.size(), 50u);  // the sources were found and read
}

TEST(FatalError, UnnumberedErrorsHaveTheirOwnMessagesAndStatus255) {
  const auto error = testing::FatalErrorOf([] { FatalError(UnnumberedError::kStack, CallSite{0, 2}); });
  // スタック領域が足りません
  EXPECT_EQ(CatalogueMessage(*error), "\x83X\x83^\x83\x62\x83N\x97\xCC\x88\xE6\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1");
  EXPECT_EQ(ExitStatusFor(*error), 255);
  for (Module module : {Module::kMbxorder, Module::kSFdev, Module::kSDate, Module::kSTime, Module::kSStr, Module::kArg}) {
    EXPECT_EQ(ModuleName(module).size(), 8u);
  }
  EXPECT_EQ(ModuleName(Module::kArg), "ARG     ");
}

}  // namespace
}  // namespace mbx
