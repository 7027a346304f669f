// The sample mail directory shipped with the program, sorted and indexed, checked against index
// bytes worked out by hand from the sample's text.
#include <gtest/gtest.h>

#include "mail_file/offset_index.h"
#include "mail_file/record_file.h"
#include "test_support.h"

namespace mbx {
namespace {

const std::string kReceived = "\x8E\xF3\x81\xA5 ";  // 受▼
const std::string kSent = "\x91\x97\x81\xA2 ";      // 送△

std::string Title(const std::string& mark, const std::string& tail, const std::string& subject) {
  return mark + tail + std::string(28 - tail.size(), ' ') + subject + std::string(47 - subject.size(), ' ');
}

std::string Positions(std::initializer_list<std::int32_t> positions) {
  std::string bytes;
  for (const std::int32_t p : positions) bytes += EncodePosition(p);
  return bytes;
}

TEST(Sample, SortsAndIndexesTheSampleDirectory) {
  testing::TempDir dir;
  for (const char* name : {"INBOX.ML", "SENT.ML"}) {
    std::filesystem::copy(std::string(MBX_SOURCE_DIR) + "/sample/" + name, dir / name);
  }
  ASSERT_EQ(testing::RunProgram(dir.path()).status, 0);

  // INBOX.ML: the entries of 97/12/24 (suzuki, 124 bytes), 98/01/05 (tanaka, 126 bytes), then the
  // two of 98/03/17 08:15:00 (yamada, 132 bytes; sato, 110 bytes), which keep their order.
  EXPECT_EQ(testing::ReadFile(dir / "INBOX.v$$"), Positions({1, 125, 251, 383}));
  EXPECT_EQ(testing::ReadFile(dir / "INBOX.t$$"),
            Title(kReceived, "suzuki@example", "Merry Christmas") +
                Title(kSent, "tanaka@example", "\x90\x56\x94\x4E\x82\xCC\x82\xB2\x88\xA5\x8E\x41") +  // 新年のご挨拶
                Title(kReceived, "yamada@example", "\x89\xEF\x8B\x63\x82\xCC\x8C\x8F") +              // 会議の件
                Title(kReceived, "sato@example", "Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F"));
  EXPECT_EQ(testing::ReadFile(dir / "INBOX.ML").size(), 492u);

  // SENT.ML: 98/01/31 (to suzuki, 97 bytes) before 98/02/01 (to yamada).
  EXPECT_EQ(testing::ReadFile(dir / "SENT.v$$"), Positions({1, 98}));
  EXPECT_EQ(testing::ReadFile(dir / "SENT.t$$"),
            Title(kSent, "to suzuki", "Thanks") + Title(kSent, "to yamada", "\x8E\x91\x97\xBF\x91\x97\x95\x74"));  // 資料送付
}

}  // namespace
}  // namespace mbx
