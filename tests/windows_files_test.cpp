// The Windows half's paths and errors: how a name becomes the path given to the wide API, the
// seam's own working directory at any depth, and the manifest embedded in mbxorder.exe.
#include "runtime/windows/windows_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ordering/order_mail_files.h"
#include "runtime/console/console.h"
#include "runtime/file_system/file_system.h"
#include "runtime/process/process.h"
#include "runtime/windows/windows_text.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::StringSink;
using testing::TempDir;

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  EXPECT_TRUE(WideFromUtf8(utf8, &wide)) << utf8;
  return wide;
}

// Wine's GetFinalPathNameByHandleW cannot give a path longer than MAX_PATH (Wine 8: ERROR_MORE_DATA
// with any buffer); Windows can.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// What GetFullPathNameW makes of a plain path: the system's own reading, which FullPath must agree
// with wherever both apply.
std::wstring SystemReading(const std::wstring& path) {
  wchar_t full[1024];
  const DWORD length = GetFullPathNameW(path.c_str(), 1024, full, nullptr);
  return length == 0 || length >= 1024 ? L"(fails)" : std::wstring(full, length);
}

TEST(FullPath, ReadsANameInTheDirectoryAsTheSystemReadsAPlainPath) {
  const struct {
    std::wstring directory, name, full;
    bool as_the_system = true;  // GetFullPathNameW of the joined path gives the same
  } cases[] = {
      {L"C:\\mail", L"INBOX.ML", L"C:\\mail\\INBOX.ML"},
      {L"C:\\mail", L"box/INBOX.ML", L"C:\\mail\\box\\INBOX.ML"},
      {L"C:\\mail", L"box//sub\\\\INBOX.ML", L"C:\\mail\\box\\sub\\INBOX.ML"},
      {L"C:\\mail", L".", L"C:\\mail"},
      {L"C:\\mail", L"./INBOX.ML", L"C:\\mail\\INBOX.ML"},
      {L"C:\\mail", L"..", L"C:\\"},
      {L"C:\\mail", L"..\\..\\..\\x", L"C:\\x"},
      {L"C:\\", L"INBOX.ML", L"C:\\INBOX.ML"},
      {L"C:\\mail", L"sub\\.\\x\\..\\y", L"C:\\mail\\sub\\y"},
      // One trailing dot of an inner segment goes; every trailing dot and space of the last.
      {L"C:\\mail", L"a.\\b", L"C:\\mail\\a\\b"},
      {L"C:\\mail", L"a..\\b", L"C:\\mail\\a.\\b"},
      {L"C:\\mail", L"INBOX. . ", L"C:\\mail\\INBOX"},
      {L"C:\\mail", L"b \\", L"C:\\mail\\b \\"},
      {L"C:\\mail", L"a \\b", L"C:\\mail\\a \\b"},
      {L"C:\\mail", L"sub/", L"C:\\mail\\sub\\"},
      // Names that are full paths, or start at a root or on a drive.
      {L"C:\\mail", L"D:\\other\\X.ML", L"D:\\other\\X.ML"},
      {L"C:\\mail", L"D:/other//X.ML", L"D:\\other\\X.ML"},
      {L"C:\\mail", L"\\top\\X.ML", L"C:\\top\\X.ML", false},
      {L"C:\\mail", L"C:sub", L"C:\\mail\\sub", false},
      {L"C:\\mail", L"c:sub", L"C:\\mail\\sub", false},
      {L"C:\\mail", L"D:sub", L"D:\\sub", false},
      // Shares: the share's name is its root.
      {L"\\\\server\\share\\mail", L"INBOX.ML", L"\\\\server\\share\\mail\\INBOX.ML"},
      {L"\\\\server\\share\\mail", L"..\\..\\x", L"\\\\server\\share\\x"},
      {L"\\\\server\\share", L"..", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\mail", L"\\x", L"\\\\server\\share\\x", false},
      {L"C:\\mail", L"//server/share/x", L"\\\\server\\share\\x"},
      // A \\?\ path is taken as written; what is joined to it is read as usual.
      {L"\\\\?\\C:\\mail.", L"INBOX.ML", L"\\\\?\\C:\\mail.\\INBOX.ML", false},
      {L"\\\\?\\C:\\mail", L"..\\x.", L"\\\\?\\C:\\x", false},
      {L"\\\\?\\UNC\\server\\share\\m", L"a", L"\\\\?\\UNC\\server\\share\\m\\a", false},
      {L"\\\\?\\Volume{0}\\m", L"a/b", L"\\\\?\\Volume{0}\\m\\a\\b", false},
      {L"C:\\mail", L"\\\\?\\C:\\x\\NUL", L"\\\\?\\C:\\x\\NUL", false},
      // A device path is no file's path.
      {L"C:\\mail", L"\\\\.\\NUL", L"\\\\.\\NUL", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FullPath(c.directory, c.name), c.full) << Utf8FromWide(c.directory + L" | " + c.name);
    if (!c.as_the_system) continue;
    const bool full_name = c.name.size() >= 2 && (c.name[1] == L':' || (c.name[0] == L'/' && c.name[1] == L'/'));
    const std::wstring joined = full_name ? c.name : c.directory + L"\\" + c.name;
    EXPECT_EQ(SystemReading(joined), c.full) << Utf8FromWide(joined);
  }
}

TEST(SystemPath, GivesALongPathTheVerbatimPrefixAndLeavesEveryOtherAsItIs) {
  const std::wstring fits = L"C:\\" + std::wstring(kLongestPlainPath - 3, L'a');
  const std::wstring too_long = fits + L"b";
  const std::wstring share = L"\\\\server\\share\\";
  const std::wstring share_too_long = share + std::wstring(kLongestPlainPath + 1 - share.size(), L'u');
  const struct {
    std::wstring path, system;
  } cases[] = {
      {L"C:\\mail\\INBOX.ML", L"C:\\mail\\INBOX.ML"},
      {fits, fits},
      {too_long, L"\\\\?\\" + too_long},
      {share + L"x", share + L"x"},
      {share_too_long, L"\\\\?\\UNC\\" + share_too_long.substr(2)},
      {L"\\\\?\\" + too_long, L"\\\\?\\" + too_long},
      {L"\\\\.\\" + std::wstring(300, L'd'), L"\\\\.\\" + std::wstring(300, L'd')},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPath(c.path), c.system) << c.path.size();
  // A path built from a long directory is one the system takes whole.
  const std::wstring deep = FullPath(too_long, L"sub\\..\\INBOX.ML");
  EXPECT_EQ(SystemPath(deep), L"\\\\?\\" + too_long + L"\\INBOX.ML");
}

TEST(WithoutVerbatimPrefix, OnlyWhereThePlainFormIsShortAndMeansTheSame) {
  // Names that make the plain form exactly one shorter than MAX_PATH, and exactly MAX_PATH long.
  const std::wstring fits(MAX_PATH - 1 - 3, L'a');  // after C:\ (3)
  const std::wstring too_long(MAX_PATH - 3, L'a');
  const std::wstring unc_fits(MAX_PATH - 1 - 15, L'u');  // after \\server\share\ (15)
  const std::wstring unc_too_long(MAX_PATH - 15, L'u');
  const struct {
    std::wstring final_path;
    std::wstring expected;
  } cases[] = {
      {L"\\\\?\\C:\\mail\\INBOX.ML", L"C:\\mail\\INBOX.ML"},
      {L"\\\\?\\C:\\", L"C:\\"},
      {L"\\\\?\\UNC\\server\\share\\INBOX.ML", L"\\\\server\\share\\INBOX.ML"},
      {L"\\\\?\\C:\\" + fits, L"C:\\" + fits},
      {L"\\\\?\\C:\\" + too_long, L"\\\\?\\C:\\" + too_long},
      {L"\\\\?\\UNC\\server\\share\\" + unc_fits, L"\\\\server\\share\\" + unc_fits},
      {L"\\\\?\\UNC\\server\\share\\" + unc_too_long, L"\\\\?\\UNC\\server\\share\\" + unc_too_long},
      // Only the prefix keeps these names what they are.
      {L"\\\\?\\C:\\mail\\NUL", L"\\\\?\\C:\\mail\\NUL"},
      {L"\\\\?\\C:\\mail\\INBOX.", L"\\\\?\\C:\\mail\\INBOX."},
      {L"\\\\?\\C:\\mail\\INBOX ", L"\\\\?\\C:\\mail\\INBOX "},
      // A volume without a drive letter has no other form.
      {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\INBOX.ML",
       L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\INBOX.ML"},
      {L"C:\\mail\\INBOX.ML", L"C:\\mail\\INBOX.ML"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutVerbatimPrefix(c.final_path), c.expected) << c.final_path.size();
}

TEST(ErrnoForWindowsError, AnotherProcessHoldingTheFileIsALockHeldElsewhere) {
  const struct {
    DWORD error;
    int number;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, EWOULDBLOCK}, {ERROR_LOCK_VIOLATION, EWOULDBLOCK},
      {ERROR_FILE_NOT_FOUND, ENOENT},         {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},          {ERROR_DISK_FULL, ENOSPC},
      {ERROR_INVALID_NAME, EINVAL},           {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_NOT_READY, EIO},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoForWindowsError(c.error), c.number) << c.error;
  // The catalogue number and the words of a held file, whatever the call.
  for (const FileOperation operation : {FileOperation::kOpen, FileOperation::kOpenForWriting, FileOperation::kLock,
                                        FileOperation::kRemove, FileOperation::kRead}) {
    EXPECT_EQ(FatalErrorNumberFor(EWOULDBLOCK, operation), 70);
  }
  EXPECT_EQ(SystemReason(EWOULDBLOCK), "another process has it open or locked (a sharing or lock violation)");
}

// Wine 8 makes no reparse points at all (FSCTL_SET_REPARSE_POINT is not supported), so the tags
// are tested by their values.
TEST(IsSymbolicLinkTag, OnlyASymbolicLinkIsALink) {
  const struct {
    const char* what;
    unsigned long tag;
    bool link;
  } cases[] = {
      {"symbolic link", 0xA000000CUL, true},          // IO_REPARSE_TAG_SYMLINK
      {"junction", 0xA0000003UL, false},              // IO_REPARSE_TAG_MOUNT_POINT
      {"cloud placeholder", 0x9000001AUL, false},     // IO_REPARSE_TAG_CLOUD
      {"OneDrive placeholder", 0x9000301AUL, false},  // IO_REPARSE_TAG_CLOUD_3
      {"deduplicated file", 0x80000013UL, false},     // IO_REPARSE_TAG_DEDUP
      {"app execution alias", 0x8000001BUL, false},   // IO_REPARSE_TAG_APPEXECLINK
      {"WSL symbolic link", 0xA000001DUL, false},     // IO_REPARSE_TAG_LX_SYMLINK, which Windows cannot follow
  };
  for (const auto& c : cases) EXPECT_EQ(IsSymbolicLinkTag(c.tag), c.link) << c.what;
}

// Creates every directory on the way to `path`, which may be longer than MAX_PATH.
void CreateDirectories(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', 7); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(SystemPath(path.substr(0, at)).c_str(), nullptr);
  }
  ASSERT_TRUE(CreateDirectoryW(SystemPath(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

// Removes a directory tree that may be longer than MAX_PATH.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(SystemPath(path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        SetFileAttributesW(SystemPath(child).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(SystemPath(child).c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(SystemPath(path).c_str());
}

// A directory deeper than MAX_PATH, with a Japanese name on the way.
class DeepDirectoryTest : public ::testing::Test {
 protected:
  DeepDirectoryTest() : root_(FullPath(ProcessDirectory(), Wide(dir_.path()))) {
    deep_ = root_;
    for (int i = 0; deep_.size() <= 300; ++i) deep_ += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + i));
    deep_ += L"\\\x53D7\x4FE1";  // 受信
    CreateDirectories(deep_);
    deep_utf8_ = Utf8FromWide(deep_);
  }
  ~DeepDirectoryTest() override {
    fs().EnterDirectory(Utf8FromWide(ProcessDirectory()));
    RemoveTree(root_ + L"\\" + std::wstring(40, L'a'));
  }
  static FileSystem& fs() { return RealFileSystem(); }

  TempDir dir_;
  std::wstring root_, deep_;
  std::string deep_utf8_;
};

TEST_F(DeepDirectoryTest, EveryCallOfTheSeamWorksThereThroughItsOwnWorkingDirectory) {
  ASSERT_GT(deep_.size(), static_cast<std::size_t>(MAX_PATH));
  const std::wstring before = ProcessDirectory();
  ASSERT_EQ(fs().EnterDirectory(deep_utf8_), 0);
  EXPECT_EQ(ProcessDirectory(), before) << "the seam changed the process's working directory";
  // The process moving elsewhere does not move the seam.
  ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));

  int fd = fs().Open("INBOX.ml_", kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fs().Append(fd, "mail", 4), 4);
  ASSERT_EQ(fs().Sync(fd), 0);
  ASSERT_EQ(fs().Close(fd), 0);
  ASSERT_EQ(fs().Rename("INBOX.ml_", "INBOX.ML"), 0);
  std::vector<std::string> names;
  ASSERT_EQ(fs().ListDirectory(".", &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"INBOX.ML"});
  FileStatus status;
  ASSERT_EQ(fs().PathStatus("INBOX.ML", &status), 0);
  EXPECT_EQ(status.size, 4u);
  EXPECT_EQ(fs().PathStatus("INBOX.ml_", &status), -ENOENT);
  // The same file by its full path, and by the final path the system gives, in the \\?\ form.
  std::vector<std::string> paths = {deep_utf8_ + "\\INBOX.ML", deep_utf8_ + "/sub/../INBOX.ML"};
  std::string resolved;
  const int rc = fs().ResolveLinks("INBOX.ML", &resolved);
  if (rc == -EIO && UnderWine()) {
    std::printf("Wine gives no final path longer than MAX_PATH; ResolveLinks is not tested here\n");
  } else {
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(resolved.starts_with("\\\\?\\")) << resolved;
    paths.push_back(resolved);
  }
  for (const std::string& path : paths) {
    fd = fs().Open(path, kOpenRead, 0);
    ASSERT_GE(fd, 0) << path;
    char bytes[4];
    EXPECT_EQ(fs().ReadAt(fd, bytes, 4, 0), 4) << path;
    ASSERT_EQ(fs().Close(fd), 0);
  }
  ASSERT_EQ(fs().Remove("INBOX.ML"), 0);
  ASSERT_EQ(fs().ListDirectory(deep_utf8_, &names), 0);
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(SetCurrentDirectoryW(before.c_str()));
}

TEST_F(DeepDirectoryTest, AWholeRunSortsAndIndexesAMailFileThere) {
  const std::string late = Entry("98/03/17", "08:00:00", "late");
  const std::string early = Entry("98/03/15", "08:00:00", "early");
  const int fd = fs().Open(deep_utf8_ + "\\INBOX.ML", kOpenReadWrite | kOpenCreate | kOpenExclusive, 0644);
  ASSERT_GE(fd, 0);
  const std::string text = late + early;
  ASSERT_EQ(fs().Append(fd, text.data(), text.size()), static_cast<long>(text.size()));
  ASSERT_EQ(fs().Close(fd), 0);
  StringSink sink;
  Console console(25, Console::Kind::kQuiet, sink, "");
  RunOptions options;
  options.targets = {{deep_utf8_, deep_utf8_, ""}};
  ASSERT_EQ(RunOrder(fs(), console, nullptr, nullptr, options), 0) << sink.text;
  std::vector<std::string> names;
  ASSERT_EQ(fs().ListDirectory(deep_utf8_, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"INBOX.ML", "INBOX.t$$", "INBOX.v$$"}));
  const int sorted = fs().Open(deep_utf8_ + "\\INBOX.ML", kOpenRead, 0);
  ASSERT_GE(sorted, 0);
  std::string bytes(text.size(), '\0');
  EXPECT_EQ(fs().ReadAt(sorted, bytes.data(), bytes.size(), 0), static_cast<long>(text.size()));
  ASSERT_EQ(fs().Close(sorted), 0);
  EXPECT_EQ(bytes, early + late);
}

// Why a folder named on the command line cannot be treated, said as a Windows user needs it.
TEST(FolderArgument, SaysWhatIsWrongWithTheName) {
  TempDir dir;
  testing::WriteFile(dir / "file.ml", "x");
  std::filesystem::create_directory(dir / "my box");
  const struct {
    std::string argument;
    std::string reason;  // the start of it
  } cases[] = {
      // As CommandLineToArgvW reads "C:\my box\" from a batch file: the quote stays.
      {dir / "my box\"", "a folder name cannot hold '\"'; in \"C:\\my box\\\" the backslash before"},
      {dir / "none", "No such file or directory"},
      {dir / "none/deeper", "No such file or directory"},
      {dir / "bad|name", "not a valid name on Windows"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_NE(KindOfPath(c.argument, &reason), PathKind::kDirectory) << c.argument;
    EXPECT_TRUE(reason.starts_with(c.reason)) << c.argument << ": " << reason;
  }
  std::string reason;
  EXPECT_EQ(KindOfPath(dir / "file.ml", &reason), PathKind::kOther);  // a mail file named
  EXPECT_EQ(KindOfPath(dir / "my box", &reason), PathKind::kDirectory) << reason;
  EXPECT_EQ(KindOfPath(dir / "my box\\", &reason), PathKind::kDirectory) << reason;
}

TEST(Manifest, MbxorderExeDeclaresItselfLongPathAware) {
  const HMODULE program = LoadLibraryExW(Wide(MBXORDER_BINARY).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << MBXORDER_BINARY;
  // The program's manifest is resource 1 of type RT_MANIFEST (24).
  const HRSRC resource = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(resource, nullptr);
  const HGLOBAL loaded = LoadResource(program, resource);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  ASSERT_NE(bytes, nullptr);
  const std::string manifest(bytes, SizeofResource(program, resource));
  FreeLibrary(program);
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""), std::string::npos);
}

}  // namespace
}  // namespace mbx
