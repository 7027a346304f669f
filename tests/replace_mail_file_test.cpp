// The mail file is rewritten in place under its lock: a writer that waits for the lock appends to
// the sorted text, and everything that belongs to the file rather than to its name stays.
#include "ordering/replace_mail_file.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

#include <chrono>
#include <cstring>
#include <sstream>
#include <tuple>
#include <thread>

#include "mail_file/mail_lock.h"
#include "redo_file_support.h"
#include "runtime/text/coding.h"
#include "runtime/text/hash.h"
#include "test_support.h"

namespace mbx {
namespace {

using testing::Entry;
using testing::Exists;
using testing::ReadFile;
using testing::EncodeRedoTrailer;
using testing::RedoTextSize;
using testing::TempDir;
using testing::WriteFile;

TEST(RedoTrailer, RoundTripsAndRejectsWhatIsNoTrailer) {
  RedoRecord record;
  record.device = 0x0102030405060708u;
  record.inode = 42;
  record.length_before = 1100;
  record.length_after = 1000;
  record.first_difference = 600;
  record.tail_hash = 0xABCDEFu;
  record.text_offset = 512;
  record.prefix_hash = 0x1234u;
  record.text_hash = 0x5678u;
  record.cut_hash = 0x9ABCu;
  record.sector_hashes = {1, 2};  // sectors 1 and 2 of the old text
  const std::string text(488, 'x');  // the new text from offset 512 on
  const std::string file = text + EncodeRedoTrailer(record);
  const auto size = static_cast<std::int64_t>(file.size());
  ASSERT_EQ(RedoTrailerSize(file.substr(file.size() - kRedoFooterSize), size), 2 * 8 + kRedoFooterSize);
  RedoRecord back;
  ASSERT_TRUE(DecodeRedoTrailer(file.substr(text.size()), size, &back));
  EXPECT_EQ(back.version, 3);
  EXPECT_EQ(back.text_hash, record.text_hash);
  EXPECT_EQ(back.cut_hash, record.cut_hash);
  EXPECT_FALSE(back.recovery);
  EXPECT_EQ(back.device, record.device);
  EXPECT_EQ(back.inode, record.inode);
  EXPECT_EQ(back.length_before, record.length_before);
  EXPECT_EQ(back.length_after, record.length_after);
  EXPECT_EQ(back.first_difference, record.first_difference);
  EXPECT_EQ(back.tail_hash, record.tail_hash);
  EXPECT_EQ(back.text_offset, record.text_offset);
  EXPECT_EQ(back.prefix_hash, record.prefix_hash);
  EXPECT_EQ(back.sector_hashes, record.sector_hashes);
  std::int64_t text_size = 0, text_offset = 0;
  ASSERT_TRUE(RedoTextSize(file, &text_size, &text_offset));
  EXPECT_EQ(text_size, 488);
  EXPECT_EQ(text_offset, 512);
  // Any damaged byte of the trailer, a trailer that does not fit its file, or no trailer.
  for (std::size_t at = text.size(); at < file.size(); at += 7) {
    std::string damaged = file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    EXPECT_FALSE(RedoTextSize(damaged, &text_size)) << at;
  }
  EXPECT_FALSE(RedoTextSize(file.substr(1), &text_size));
  EXPECT_FALSE(RedoTextSize(text, &text_size));
  // A recovery's trailer reads back as a recovery's; one with a flag this version does not know,
  // its own hash true, is no trailer.
  record.recovery = true;
  const std::string recovery_file = text + EncodeRedoTrailer(record);
  ASSERT_TRUE(DecodeRedoTrailer(recovery_file.substr(text.size()), size, &back));
  EXPECT_TRUE(back.recovery);
  EXPECT_EQ(back.sector_hashes, record.sector_hashes);
  for (const char flags : {'\x01', '\x03', '\x02'}) {
    std::string flagged = recovery_file;
    flagged[flagged.size() - 24] = flags;  // the flags' low byte
    const std::string body = flagged.substr(text.size(), flagged.size() - 8 - text.size());
    flagged.erase(flagged.size() - 8);
    PutFixed64(flagged, Hash64(body));
    EXPECT_EQ(DecodeRedoTrailer(flagged.substr(text.size()), size, &back), flags == '\x01') << int{flags};
  }
  // The trailer of the version before ("MBXREDO2": no text hash, no flags) still reads.
  std::string earlier;
  for (const std::uint64_t hash : record.sector_hashes) PutFixed64(earlier, hash);
  earlier += "MBXREDO2";
  for (const std::uint64_t v : {record.device, record.inode, std::uint64_t{1100}, std::uint64_t{1000}, std::uint64_t{600},
                                record.tail_hash, std::uint64_t{512}, record.prefix_hash, std::uint64_t{2}}) {
    PutFixed64(earlier, v);
  }
  PutFixed64(earlier, Hash64(earlier));
  const std::string earlier_file = text + earlier;
  const auto earlier_size = static_cast<std::int64_t>(earlier_file.size());
  ASSERT_EQ(RedoTrailerSize(earlier_file.substr(earlier_file.size() - kRedoLastBytes), earlier_size),
            2 * 8 + kEarlierRedoFooterSize);
  ASSERT_TRUE(DecodeRedoTrailer(earlier, earlier_size, &back));
  EXPECT_EQ(back.version, 2);
  EXPECT_FALSE(back.recovery);
  EXPECT_EQ(back.first_difference, 600);
  EXPECT_EQ(back.text_offset, 512);
  EXPECT_EQ(back.sector_hashes, record.sector_hashes);
  record.recovery = false;
  record.text_offset = 100;  // not at a sector boundary
  EXPECT_FALSE(RedoTextSize(text + EncodeRedoTrailer(record), &text_size));
  // The earlier 40-byte trailer still reads, with nothing known of the old text.
  std::string legacy = "MBXREDO1";
  for (const std::uint64_t v : {std::uint64_t{7}, std::uint64_t{8}, std::uint64_t{990}, std::uint64_t{1000}}) {
    PutFixed64(legacy, v);
  }
  const std::string legacy_file = std::string(1000, 'x') + legacy;
  ASSERT_EQ(RedoTrailerSize(legacy_file.substr(legacy_file.size() - kRedoFooterSize), 1040), kLegacyRedoTrailerSize);
  ASSERT_TRUE(DecodeRedoTrailer(legacy, 1040, &back));
  EXPECT_EQ(back.version, 1);
  EXPECT_EQ(back.length_before, 990);
  EXPECT_EQ(back.length_after, 1000);
}

// A long text's trailer, written in pieces, is the bytes of the whole: it decodes, its own hash
// included, and holds every sector hash in order.
TEST(RedoTrailer, ALongTextsTrailerWrittenInPiecesDecodes) {
  RedoRecord record;
  record.length_before = 20001 * kRedoSectorSize;
  record.length_after = record.length_before;
  for (std::uint64_t i = 0; i < 20001; ++i) record.sector_hashes.push_back(i * 0x9E3779B97F4A7C15u);
  std::string pieces;
  std::size_t count = 0;
  EncodeRedoTrailer(record, [&](std::string_view piece) { pieces.append(piece), ++count; });
  EXPECT_GT(count, 2u);
  const std::string file = std::string(static_cast<std::size_t>(record.length_after), 'x') + pieces;
  RedoRecord back;
  ASSERT_TRUE(DecodeRedoTrailer(pieces, static_cast<std::int64_t>(file.size()), &back));
  EXPECT_EQ(back.sector_hashes, record.sector_hashes);
}

// A reader of `text`, which must outlive it, as DescribeReplacement takes one.
auto ReaderOf(const std::string& text) {
  return [&text](std::int64_t offset, char* buffer, std::size_t size) {
    const std::size_t at = std::min(text.size(), static_cast<std::size_t>(offset));
    const std::size_t n = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    return n;
  };
}

// An old text of 1300 bytes: two whole sectors and part of a third.
std::string OldText() {
  std::string text(1300, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// What the trailer records of a replacement: the first differing byte, the old sectors from the
// one holding it, and the tail that a shrinking text drops.
TEST(RedoTrailer, DescribesTheOldTextFromTheFirstDifference) {
  const std::string old_text = OldText();
  struct Case {
    std::string new_text;
    std::int64_t first_difference;
    std::int64_t text_offset;  // where the part the redo file holds begins
  };
  const std::vector<Case> cases = {
      {old_text.substr(0, 700) + "X" + old_text.substr(701), 700, 0},                  // same length
      {old_text.substr(0, 700) + "X" + old_text.substr(701), 700, 512},                // only the tail
      {old_text.substr(0, 1000), 1000, 0},                                             // shrinking, a prefix
      {old_text.substr(0, 1000), 1000, 512},                                           // only the tail
      {old_text.substr(0, 10) + old_text.substr(11), 10, 0},                           // shrinking
      {old_text + "\r\n", 1300, 0},                                                    // growing, a prefix
      {"Z" + old_text, 0, 0},                                                           // growing
  };
  for (const Case& c : cases) {
    const std::string part = c.new_text.substr(static_cast<std::size_t>(c.text_offset));
    const RedoRecord r = DescribeReplacement(ViewOf(ReaderOf(old_text)), 1300, ReaderOf(part),
                                             static_cast<std::int64_t>(c.new_text.size()), c.text_offset);
    EXPECT_EQ(r.first_difference, c.first_difference) << c.first_difference;
    EXPECT_EQ(r.text_offset, c.text_offset);
    // The prefix hash is one hash of the sectors' hashes, 8 bytes each, little-endian, as the
    // trailers on disk have it.
    std::string prefix;
    for (std::int64_t s = 0; s < c.text_offset / kRedoSectorSize; ++s) {
      PutFixed64(prefix, Hash64(old_text.substr(static_cast<std::size_t>(s * kRedoSectorSize), kRedoSectorSize)));
    }
    EXPECT_EQ(r.prefix_hash, Hash64(prefix)) << c.text_offset;
    const std::int64_t first = c.first_difference / kRedoSectorSize;
    ASSERT_EQ(r.sector_hashes.size(), static_cast<std::size_t>(3 - first)) << c.first_difference;
    for (std::int64_t s = first; s < 3; ++s) {
      const std::string sector = old_text.substr(static_cast<std::size_t>(s * kRedoSectorSize), kRedoSectorSize);
      EXPECT_EQ(r.SectorHash(s), Hash64(sector)) << c.first_difference << " sector " << s;
    }
    const std::string tail = c.new_text.size() < old_text.size() ? old_text.substr(c.new_text.size()) : "";
    EXPECT_EQ(r.tail_hash, tail.empty() ? 0 : Hash64(tail)) << c.first_difference;
    // Of the old bytes of the sector where a shrinking text's new end lies, up to that end.
    const std::size_t cut_sector = c.new_text.size() / 512 * 512;
    EXPECT_EQ(r.cut_hash, tail.empty() ? 0 : Hash64(old_text.substr(cut_sector, c.new_text.size() - cut_sector)))
        << c.first_difference;
  }
}

// A redo file crafted with the trailer encoder, and the recovery a run starts with, for the states
// the crash tests do not reach: the old tail of a shrinking text still after a finished copy, a
// recovery's redo file that cuts it out, a redo file for another file, a damaged or cut-off trailer, a redo file that is a link, and the
// earlier trailer, which only lengths can be checked against.
TEST(RedoRecovery, EachStateFoundIsSettledOrRefused) {
  const std::string old_text = OldText();
  const std::string new_text = old_text.substr(0, 700) + old_text.substr(710);  // 10 bytes shorter
  const std::string old_tail = old_text.substr(new_text.size());
  const std::string appended = "MAIL appended after the crash\r\n";
  // A text 300 bytes longer, for a copy cut off while the file grew.
  const std::string grown = old_text.substr(0, 700) + std::string(300, 'z') + old_text.substr(700);
  // What the redo file holds, made from the mail file's identity.
  enum class Redo { kCurrent, kGrowing, kRecovery, kOtherDevice, kOtherInode, kBadSelfHash, kTruncated, kTextChanged, kLegacy };
  // A recovery's redo file: made when mail had come after a finished copy's old tail, to cut the
  // tail out; its old text holds the tail, its new text the mail without it.
  const std::string recovery_old = new_text + old_tail + appended, recovery_new = new_text + appended;
  const auto redo_bytes = [&](Redo kind, const FileStatus& mail) {
    if (kind == Redo::kLegacy) {
      std::string bytes = new_text + "MBXREDO1";
      for (const std::uint64_t v : {mail.device, mail.inode, std::uint64_t{old_text.size()}, std::uint64_t{new_text.size()}}) {
        PutFixed64(bytes, v);
      }
      return bytes;
    }
    const std::string& text = kind == Redo::kGrowing ? grown : kind == Redo::kRecovery ? recovery_new : new_text;
    const std::string& old = kind == Redo::kRecovery ? recovery_old : old_text;
    RedoRecord record = DescribeReplacement(ViewOf(ReaderOf(old)), static_cast<std::int64_t>(old.size()), ReaderOf(text),
                                            static_cast<std::int64_t>(text.size()));
    record.recovery = kind == Redo::kRecovery;
    record.device = mail.device + (kind == Redo::kOtherDevice ? 1 : 0);
    record.inode = mail.inode + (kind == Redo::kOtherInode ? 1 : 0);
    record.text_hash = Hash64(text);
    std::string bytes = text + EncodeRedoTrailer(record);
    if (kind == Redo::kBadSelfHash) bytes.back() = static_cast<char>(bytes.back() ^ 1);
    if (kind == Redo::kTextChanged) bytes[1100] = static_cast<char>(bytes[1100] ^ 1);  // a byte the copy writes
    if (kind == Redo::kTruncated) bytes.pop_back();
    return bytes;
  };
  enum class Link { kNone, kSymbolic, kHard };
  const struct {
    const char* name;
    std::string mail;
    Redo redo;
    Link link;
    int status;
    std::string after;  // the mail file after the recovery; on a refusal, as it was
  } cases[] = {
      {"finished, the old tail left", new_text + old_tail, Redo::kCurrent, Link::kNone, 0, new_text},
      {"finished, the old tail left, mail after it", new_text + old_tail + appended, Redo::kCurrent, Link::kNone, 0,
       new_text + appended},
      {"finished, mail after the new end", new_text + appended, Redo::kCurrent, Link::kNone, 0, new_text + appended},
      // A recovery's copy not begun still has the tail to cut out: by the copy, or, with more mail
      // after it, by another recovery.
      {"a recovery's copy not begun", recovery_old, Redo::kRecovery, Link::kNone, 0, recovery_new},
      {"a recovery's copy not begun, mail after it", recovery_old + appended, Redo::kRecovery, Link::kNone, 0,
       recovery_new + appended},
      // The new sectors up to the old text's last one, which is still the old; past the old end the
      // writes were lost with the power and read as zeros.
      {"cut off while growing, the lost writes zeros", grown.substr(0, 1024) + old_text.substr(1024) + std::string(300, '\0'),
       Redo::kGrowing, Link::kNone, 0, grown},
      {"cut off while growing, a byte past the old end neither text's",
       grown.substr(0, 1024) + old_text.substr(1024) + std::string(299, '\0') + "#", Redo::kGrowing, Link::kNone, 70,
       grown.substr(0, 1024) + old_text.substr(1024) + std::string(299, '\0') + "#"},
      // Another device or inode alone (a disk mounted elsewhere, both files restored from a backup)
      // refuses nothing: the content decides.
      {"made for another device, not begun", old_text, Redo::kOtherDevice, Link::kNone, 0, old_text},
      {"made for another inode, finished with the old tail", new_text + old_tail, Redo::kOtherInode, Link::kNone, 0,
       new_text},
      {"made for another inode, neither text", appended + old_text, Redo::kOtherInode, Link::kNone, 70,
       appended + old_text},
      {"a damaged trailer", old_text, Redo::kBadSelfHash, Link::kNone, 70, old_text},
      {"a cut-off trailer", old_text, Redo::kTruncated, Link::kNone, 70, old_text},
      // The sorted text is never copied once a byte of it has changed, whatever the mail file holds.
      {"a byte of the sorted text changed, the copy cut off", new_text.substr(0, 1024) + old_text.substr(1024),
       Redo::kTextChanged, Link::kNone, 70, new_text.substr(0, 1024) + old_text.substr(1024)},
      {"the earlier trailer, the old length", old_text, Redo::kLegacy, Link::kNone, 0, new_text},
      {"the earlier trailer, the new length", new_text.substr(0, 600) + old_text.substr(600, 690), Redo::kLegacy,
       Link::kNone, 0, new_text},
      {"the earlier trailer, another length", old_text + appended, Redo::kLegacy, Link::kNone, 70,
       old_text + appended},
#if !defined(_WIN32)
      {"a symbolic link", old_text, Redo::kCurrent, Link::kSymbolic, 75, old_text},
      {"a second name of a file", old_text, Redo::kCurrent, Link::kHard, 75, old_text},
#endif
  };
  const std::string here = std::filesystem::current_path().string();
  for (const auto& c : cases) {
    TempDir dir;
    testing::EnterTestDirectory(dir.path());
    WriteFile("BOX.ml", c.mail);
    FileStatus mail{};
    ASSERT_EQ(RealFileSystem().PathStatus("BOX.ml", &mail), 0) << c.name;
    const std::string redo = redo_bytes(c.redo, mail);
    WriteFile(c.link == Link::kNone ? "BOX.ml=" : "elsewhere", redo);
#if !defined(_WIN32)
    if (c.link == Link::kSymbolic) {
      ASSERT_EQ(symlink("elsewhere", "BOX.ml="), 0) << c.name;
    } else if (c.link == Link::kHard) {
      ASSERT_EQ(link("elsewhere", "BOX.ml="), 0) << c.name;
    }
#endif
    const int status = testing::FatalNumberOf([&] {
      MailLock lock(RealFileSystem(), "BOX.ml");
      FinishInterruptedReplacement(RealFileSystem(), MailFileNames("BOX"), lock);
    });
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_TRUE(ReadFile("BOX.ml") == c.after) << c.name;
    // Settled, the redo file is gone; refused, it is kept as it was.
    EXPECT_EQ(Exists("BOX.ml="), status != 0) << c.name;
    if (status != 0) {
      EXPECT_TRUE(ReadFile("BOX.ml=") == redo) << c.name;
    }
    EXPECT_FALSE(Exists("BOX.ml_")) << c.name;
    testing::EnterTestDirectory(here);
  }
}

// The whole program on POSIX: flock, hard links, owners, modes, ACLs and extended attributes.
#if !defined(_WIN32)
using testing::RunProgram;
using testing::StatOf;

constexpr int kNobody = 65534;
const std::string kLate = Entry("99/01/01", "00:00:00", "late");
const std::string kEarly = Entry("90/01/01", "00:00:00", "early");

TEST(InPlace, AWriterWaitingForTheLockAppendsToTheSortedText) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", 90 + (i * 7) % 9, 1 + (i * 5) % 12, 1 + (i * 3) % 28);
    text += Entry(date, "12:00:00", std::to_string(i));
  }
  WriteFile(dir / "BOX.ML", text);
  // The run's progress goes to a pipe that is not read yet: once it is full, the run waits there,
  // holding the lock.
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    dup2(progress[1], 1);
    close(progress[0]);
    close(progress[1]);
    execl(MBXORDER_BINARY, MBXORDER_BINARY, "--progress", static_cast<char*>(nullptr));
    _exit(121);
  }
  close(progress[1]);
  // Wait until the run holds the lock, as the kernel's list of locks shows (a probe by flock
  // could itself keep the run from locking).
  const std::string inode = ":" + std::to_string(StatOf(dir / "BOX.ML").st_ino) + " ";
  // Whether the kernel lists a lock on the mail file, held or (with "->") waited for.
  const auto listed = [&](bool waiting) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::istringstream locks(ReadFile("/proc/locks"));
      for (std::string line; std::getline(locks, line);) {
        if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos &&
            (line.find("->") != std::string::npos) == waiting) {
          return true;
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(listed(false)) << "the run never held the lock";
  const std::string appended = Entry("80/01/01", "00:00:00", "appended while the run held the lock");
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open((dir / "BOX.ML").c_str(), O_WRONLY | O_APPEND);
    if (flock(fd, LOCK_EX) != 0) _exit(1);  // waits for the run
    const bool written = write(fd, appended.data(), appended.size()) == static_cast<ssize_t>(appended.size());
    _exit(written ? 0 : 1);
  }
  EXPECT_TRUE(listed(true)) << "the writer never waited for the lock";
  char buffer[65536];
  while (read(progress[0], buffer, sizeof buffer) > 0) {
  }
  close(progress[0]);
  int status = 0;
  waitpid(run, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string after = ReadFile(dir / "BOX.ML");
  EXPECT_EQ(after.size(), text.size() + appended.size());
  EXPECT_TRUE(after.ends_with(appended));
  EXPECT_EQ(ReadFile(dir / "BOX.v$$").size(), 6000u * 4) << "the sorted text was indexed before the lock was released";
}

// A POSIX access ACL as the kernel stores it: owner rw, user 1234 r, group r, mask r, other r.
std::string AccessAcl() {
  std::string acl;
  PutFixed32(acl, 2);
  for (const auto& [tag, perm, id] : std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>>{
           {0x01, 6, 0xFFFFFFFF}, {0x02, 4, 1234}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}}) {
    PutFixed16(acl, tag);
    PutFixed16(acl, perm);
    PutFixed32(acl, id);
  }
  return acl;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<std::size_t>(n));
}

TEST(InPlace, WhatBelongsToTheFileStays) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "BOX.ML").c_str(), 4321, 4322), 0);
  }
  ASSERT_EQ(chmod((dir / "BOX.ML").c_str(), 02640), 0);
  ASSERT_EQ(setxattr((dir / "BOX.ML").c_str(), "user.note", "kept", 4, 0), 0);
  const std::string acl = AccessAcl();
  const bool has_acl = setxattr((dir / "BOX.ML").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  const struct stat before = StatOf(dir / "BOX.ML");
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  const struct stat after = StatOf(dir / "BOX.ML");
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 1u);  // (a mail file with a second name is not rewritten at all)
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(Attribute(dir / "BOX.ML", "user.note"), "kept");
  if (has_acl) {
    EXPECT_EQ(Attribute(dir / "BOX.ML", "system.posix_acl_access"), acl);
  } else {
    ADD_FAILURE() << "this file system takes no ACL: " << std::strerror(errno);
  }

  // A symbolic link stays a link, and its target is sorted.
  TempDir linked;
  WriteFile(linked / "target.txt", kLate + kEarly);
  ASSERT_EQ(symlink("target.txt", (linked / "LINK.ML").c_str()), 0);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(RunProgram(linked.path()).status, 0) << run;
    EXPECT_TRUE(S_ISLNK(StatOf(linked / "LINK.ML", false).st_mode)) << run;
    EXPECT_EQ(ReadFile(linked / "target.txt"), kEarly + kLate) << run;
    EXPECT_FALSE(Exists(linked / "LINK.ml_")) << run;
  }
}

TEST(InPlace, AUserWhoIsNotRootWritesOnlyWhatItMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  // A root-owned mail file in a directory the user may write: never replaced.
  WriteFile(dir / "ROOT.ML", kLate + kEarly);
  ASSERT_EQ(chmod((dir / "ROOT.ML").c_str(), 0644), 0);
  const struct stat before = StatOf(dir / "ROOT.ML");
  EXPECT_EQ(RunProgram(dir.path(), {}, {}, kNobody).status, 75);
  EXPECT_EQ(ReadFile(dir / "ROOT.ML"), kLate + kEarly);
  EXPECT_EQ(StatOf(dir / "ROOT.ML").st_uid, 0u);
  EXPECT_EQ(StatOf(dir / "ROOT.ML").st_ino, before.st_ino);
  EXPECT_FALSE(Exists(dir / "ROOT.ml_"));

  // A group-writable mail file of another user: sorted, and still that user's.
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  WriteFile(shared / "TEAM.ML", kLate + kEarly);
  ASSERT_EQ(chown((shared / "TEAM.ML").c_str(), 4321, kNobody), 0);
  ASSERT_EQ(chmod((shared / "TEAM.ML").c_str(), 0664), 0);
  EXPECT_EQ(RunProgram(shared.path(), {}, {}, kNobody).status, 0);
  EXPECT_EQ(ReadFile(shared / "TEAM.ML"), kEarly + kLate);
  EXPECT_EQ(StatOf(shared / "TEAM.ML").st_uid, 4321u);
  EXPECT_EQ(StatOf(shared / "TEAM.ML").st_gid, static_cast<unsigned>(kNobody));
}

// A write by a user who is not root makes the system clear the set-user-ID bit; the owner may set
// it again, and the run does.
TEST(InPlace, TheOwnersSetIdBitsSurviveTheCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  WriteFile(dir / "BOX.ML", kLate + kEarly);
  ASSERT_EQ(chown((dir / "BOX.ML").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod((dir / "BOX.ML").c_str(), 06774), 0);
  EXPECT_EQ(RunProgram(dir.path(), {}, {}, kNobody).status, 0);
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate);
  EXPECT_EQ(StatOf(dir / "BOX.ML").st_mode & 07777, 06774u);
}

TEST(InPlace, ARewriteEqualToTheMailFileWritesNothingIntoIt) {
  TempDir dir;
  WriteFile(dir / "BOX.ML", kEarly + kLate);
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "BOX.ML").c_str(), old_times, 0), 0);
  ASSERT_EQ(RunProgram(dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "BOX.ML"), kEarly + kLate);
  EXPECT_EQ(StatOf(dir / "BOX.ML").st_mtim.tv_sec, 1000000000) << "the mail file was written";
}
#endif  // !_WIN32

}  // namespace
}  // namespace mbx
