// The folders are layers: each includes only from itself and the folders below it, so the reading
// commands never reach into the run, and nothing above runtime/ includes a system header (the
// platform layer is the only code that knows which system it runs on).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// Each product folder and the folders it may include from, besides itself.
const std::map<std::string, std::set<std::string>>& Layers() {
  static const std::map<std::string, std::set<std::string>> layers = [] {
    std::map<std::string, std::set<std::string>> below;
    const auto add = [&](const std::string& folder, std::set<std::string> uses) {
      std::set<std::string> all = uses;
      for (const std::string& used : uses) all.insert(below.at(used).begin(), below.at(used).end());
      below[folder] = all;
    };
    add("runtime/errors", {});
    add("runtime/text", {"runtime/errors"});
    add("runtime/windows", {"runtime/text"});
    add("runtime/file_system", {"runtime/windows"});
    add("runtime/process", {"runtime/file_system"});
    add("runtime/charsets", {"runtime/windows"});
    add("runtime/console", {"runtime/charsets"});
    const std::set<std::string> runtime = {"runtime/console", "runtime/process", "runtime/file_system"};
    add("keys", runtime);
    add("files", runtime);
    add("mail_file", {"keys", "files"});
    add("ordering", {"mail_file"});
    add("reading", {"mail_file"});
    add("command_line", {"ordering", "reading"});
    return below;
  }();
  return layers;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Layering, EachFolderIncludesOnlyFromItselfAndTheFoldersBelowIt) {
  const std::filesystem::path root(MBX_SOURCE_DIR);
  const std::regex quoted(R"(#include "([a-z_/]+)/[a-z_0-9]+\.h")");
  const std::regex system(R"(#include <([a-z_/0-9]+\.h)>)");
  std::size_t files = 0;
  for (const auto& [folder, uses] : Layers()) {
    ASSERT_TRUE(std::filesystem::is_directory(root / folder)) << folder;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".h") && !name.ends_with(".cpp")) continue;
      ++files;
      const std::string text = Read(entry.path());
      const std::string place = folder + "/" + name;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted); it != std::sregex_iterator(); ++it) {
        const std::string used = (*it)[1].str();
        EXPECT_TRUE(used == folder || uses.count(used)) << place << " includes from " << used;
      }
      if (folder.starts_with("runtime/")) continue;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), system); it != std::sregex_iterator(); ++it) {
        // The compiler's vector intrinsics are no system's.
        EXPECT_TRUE((*it)[1].str().ends_with("intrin.h")) << place << " includes the system header " << (*it)[1];
      }
    }
  }
  EXPECT_GT(files, 100u);  // the sources were found and read
}

// Every folder holding sources is one of the layers, so that a new folder cannot escape the rule.
TEST(Layering, EveryFolderOfSourcesIsALayer) {
  const std::filesystem::path root(MBX_SOURCE_DIR);
  std::size_t files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string relative = std::filesystem::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      // The tests, the benchmarks, build trees and hidden folders hold no product code.
      if (relative == "tests" || relative == "bench" || relative.starts_with("build") || relative.starts_with(".")) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (!relative.ends_with(".cpp") && !relative.ends_with(".h")) continue;
    ++files;
    const std::string folder = std::filesystem::path(relative).parent_path().generic_string();
    EXPECT_TRUE(Layers().count(folder)) << relative << " is in a folder that is no layer";
  }
  EXPECT_GT(files, 100u);
}

}  // namespace
