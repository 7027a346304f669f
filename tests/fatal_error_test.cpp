#include "runtime/errors/fatal_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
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

TEST(FatalError, TheReportNamesThePlacesModuleInEightCharactersAndItsAddress) {
  const auto error = testing::FatalErrorOf([] { FatalError(place::kSameBaseName, "detail"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->number(), 58);
  EXPECT_EQ(error->module(), Module::kMbxorder);
  EXPECT_EQ(error->address(), "CE1E:0077");
  EXPECT_EQ(error->detail(), "detail");
  EXPECT_EQ(FatalReport(*error), "\r\n" + CatalogueMessage(58) + "\r\nmodule=MBXORDER at address CE1E:0077\r\n");
  EXPECT_EQ(ExitStatusFor(*error), 58);
  // A routine that several modules call reports against its caller.
  const auto called = testing::FatalErrorOf([] { FatalError(place::kIntegerMarkNotWhole, Module::kSDate); });
  ASSERT_TRUE(called);
  EXPECT_EQ(called->module(), Module::kSDate);
  EXPECT_EQ(FatalReport(*called), "\r\n" + CatalogueMessage(13) + "\r\nmodule=S_DATE   at address 5D9B:00B3\r\n");
  // A failed call's place takes the number it is given.
  const auto failed = testing::FatalErrorOf([] { FatalError(61, place::kWriteFile, "full"); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->number(), 61);
  EXPECT_EQ(failed->address(), "CBEA:007F");
}

std::string SourceText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The product's sources, by their path from the top of the tree.
std::map<std::string, std::string> ProductSources() {
  std::map<std::string, std::string> sources;
  for (const char* directory : {"command_line", "reading", "ordering", "mail_file", "keys", "files", "runtime"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(MBX_SOURCE_DIR) / directory)) {
      if (!entry.is_regular_file()) continue;
      sources[std::filesystem::relative(entry.path(), MBX_SOURCE_DIR).generic_string()] = SourceText(entry.path());
    }
  }
  return sources;
}

// Each place that stops a run has its own fixed address and name in the one table; each name is
// raised at exactly one call, and no call raises without a place of the table.
TEST(FatalError, EveryPlaceOfTheTableHasItsOwnAddressAndIsRaisedOnce) {
  std::map<std::string, std::string> addresses;  // address -> place
  std::map<std::string, int> raised;             // name -> calls that raise it
  const auto add = [&](const char* name, CallSite where) {
    const std::string address = CodeAddress(where);
    const auto [earlier, added] = addresses.emplace(address, name);
    EXPECT_TRUE(added) << address << " is the address of " << earlier->second << " and of " << name;
    EXPECT_TRUE(raised.emplace(name, 0).second) << name << " is in the table twice";
  };
  for (const RaisePlace& place : kNumberedPlaces) {
    add(place.name, place.where);
    EXPECT_TRUE(CatalogueMessage(place.number).ends_with("(ERR=" + std::to_string(place.number) + ")")) << place.name;
    EXPECT_GT(std::string(place.meaning).size(), 10u) << place.name;
  }
  for (const FailedCallPlace& place : kFailedCallPlaces) add(place.name, place.where);
  EXPECT_EQ(addresses.size(), std::size(kNumberedPlaces) + std::size(kFailedCallPlaces));

  const std::regex literal(R"(CallSite\s*\{\s*0x)");
  const std::regex use(R"(\bplace::(k\w+))");
  for (const auto& [path, text] : ProductSources()) {
    if (path == "runtime/errors/raise_places.h") continue;
    EXPECT_FALSE(std::regex_search(text, literal)) << path << " raises at an address of its own, not a place of the table";
    for (auto it = std::sregex_iterator(text.begin(), text.end(), use); it != std::sregex_iterator(); ++it) {
      const auto found = raised.find((*it)[1].str());
      if (found == raised.end()) {
        ADD_FAILURE() << path << " raises " << (*it)[1].str() << ", which is not in the table";
      } else {
        ++found->second;
      }
    }
  }
  for (const auto& [name, calls] : raised) EXPECT_EQ(calls, 1) << name << " is raised at " << calls << " calls";
}

TEST(FatalError, UnnumberedErrorsHaveTheirOwnMessagesAndStatus255) {
  const auto error = std::make_optional<FatalErrorException>(0, UnnumberedError::kStack, Module::kMbxorder, "0000:0002");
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
