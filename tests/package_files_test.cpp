// The packages' files made from the sources (cmake/package_files.cmake), on small texts: the
// Debian changelog from CHANGELOG.md's form, the Debian copyright file from an MIT licence, and
// the CR LF texts of the Windows zip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace mbx {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Runs CMake code with cmake/package_files.cmake included, in `dir`; true when it succeeded.
bool RunWithPackageFiles(const TempDir& dir, const std::string& code) {
  WriteFile(dir / "run.cmake", "include(\"" MBX_SOURCE_DIR "/cmake/package_files.cmake\")\n" + code + "\n");
  const std::string command = "cd '" + dir.path() + "' && '" MBX_CMAKE_COMMAND "' -P run.cmake > cmake.log 2>&1";
  return std::system(command.c_str()) == 0;
}

const char kMaintainer[] = "A Person <a@example.org>";

TEST(DebianChangelog, TheReleasedSectionsNewestFirstWithTheirItemsWrapped) {
  TempDir dir;
  WriteFile(dir / "CHANGELOG.md",
            "# Changelog\n\n## Unreleased\n\n- Not in any release yet.\n\n"
            "## 1.1.0 (2028-02-29)\n\n"
            "- Semicolons; [links](docs/x.md) and `code` are kept as they are, and a long item is wrapped\n"
            "  to eighty columns, its continuation lines indented.\n"
            "- A second item.\n\n"
            "## 1.0.0 (2026-12-21)\n\n- The first release.\n");
  ASSERT_TRUE(RunWithPackageFiles(
      dir, "mbx_debian_changelog(CHANGELOG.md 1.1.0 \"" + std::string(kMaintainer) + "\" changelog)"))
      << ReadFile(dir / "cmake.log");
  EXPECT_EQ(ReadFile(dir / "changelog"),
            "mbxorder (1.1.0) unstable; urgency=medium\n\n"
            "  * Semicolons; [links](docs/x.md) and `code` are kept as they are, and a long\n"
            "    item is wrapped to eighty columns, its continuation lines indented.\n"
            "  * A second item.\n\n"
            " -- A Person <a@example.org>  Tue, 29 Feb 2028 00:00:00 +0000\n\n"
            "mbxorder (1.0.0) unstable; urgency=medium\n\n"
            "  * The first release.\n\n"
            " -- A Person <a@example.org>  Mon, 21 Dec 2026 00:00:00 +0000\n");
}

TEST(DebianChangelog, DatesHaveTheirDayOfTheWeek) {
  const std::pair<const char*, const char*> cases[] = {
      {"2026-01-01", "Thu, 01 Jan 2026"},  // January and February count as the year before's
      {"2024-02-29", "Thu, 29 Feb 2024"},  // a leap day
      {"2000-03-01", "Wed, 01 Mar 2000"},  // after a leap day of a century's year
      {"2100-03-01", "Mon, 01 Mar 2100"},  // a century's year with no leap day
      {"2027-12-31", "Fri, 31 Dec 2027"},
  };
  for (const auto& [date, expected] : cases) {
    TempDir dir;
    ASSERT_TRUE(RunWithPackageFiles(dir, std::string("mbx_rfc2822_date(text ") + date + ")\nfile(WRITE out \"${text}\")"))
        << ReadFile(dir / "cmake.log");
    EXPECT_EQ(ReadFile(dir / "out"), std::string(expected) + " 00:00:00 +0000") << date;
  }
}

// What cannot be made into a Debian changelog stops the package's build with the line to fix.
TEST(DebianChangelog, AFormItCannotReadOrAVersionWithoutASectionStopsIt) {
  const struct {
    const char* markdown;
    const char* version;
    const char* message;
  } cases[] = {
      {"## 1.0.0 (2026-12-21)\n\n- One.\n", "1.1.0", "no section for version 1.1.0"},
      {"## Unreleased\n\n- One.\n\n## 1.0.0 (2026-12-21)\n\n- Two.\n", "1.0.1", "no section for version 1.0.1"},
      {"## 1.0.0\n\n- One.\n", "1.0.0", "CHANGELOG.md:1: a version's heading"},
      {"## 1.0.0 (2026-12-21)\n\nSome prose.\n", "1.0.0", "CHANGELOG.md:3: a version's changes are"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "CHANGELOG.md", c.markdown);
    EXPECT_FALSE(RunWithPackageFiles(dir, "mbx_debian_changelog(CHANGELOG.md " + std::string(c.version) +
                                              " \"" + kMaintainer + "\" changelog)"))
        << c.markdown;
    EXPECT_NE(ReadFile(dir / "cmake.log").find(c.message), std::string::npos) << ReadFile(dir / "cmake.log");
  }
}

TEST(DebianCopyright, TheMitLicenceAsExpatWithItsHoldersAndText) {
  TempDir dir;
  WriteFile(dir / "LICENSE",
            "MIT License\n\nCopyright (c) 2026 The authors\nCopyright (c) 2027 Someone Else\n\n"
            "Permission is granted;\nto all.\n\nThe software is provided \"as is\".\n\n");
  ASSERT_TRUE(RunWithPackageFiles(dir, "mbx_debian_copyright(LICENSE copyright)")) << ReadFile(dir / "cmake.log");
  EXPECT_EQ(ReadFile(dir / "copyright"),
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: mbxorder\n\n"
            "Files: *\nCopyright: 2026 The authors\n 2027 Someone Else\nLicense: Expat\n\n"
            "License: Expat\n Permission is granted;\n to all.\n .\n The software is provided \"as is\".\n");
  // Another licence is not Expat, and a text without its notice names no holder.
  for (const char* licence : {"Apache License\n\nCopyright (c) 2026 X\n\nText.\n", "MIT License\n\nText.\n"}) {
    WriteFile(dir / "LICENSE", licence);
    EXPECT_FALSE(RunWithPackageFiles(dir, "mbx_debian_copyright(LICENSE other)")) << licence;
  }
}

TEST(WindowsTexts, EveryLineEndsInCrLfOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\n", "a\r\nb\r\n"},  // a line that has its CR already keeps one
      {"no end", "no end"},
      {"\n\n", "\r\n\r\n"},
  };
  for (const auto& [text, expected] : cases) {
    TempDir dir;
    WriteFile(dir / "in", text);
    ASSERT_TRUE(RunWithPackageFiles(dir, "mbx_crlf(in out)")) << ReadFile(dir / "cmake.log");
    EXPECT_EQ(ReadFile(dir / "out"), expected) << text;
  }
}

}  // namespace
}  // namespace mbx
