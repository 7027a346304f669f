#include "reading/reply_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mbx {
namespace {

TEST(ReplyLinks, ARepliedSubjectIsWhatFollowsItsReMarks) {
  const struct {
    std::string subject;
    std::optional<std::string> replied;
  } cases[] = {
      {"Re: \xE4\xBC\x9A\xE8\xAD\xB0", "\xE4\xBC\x9A\xE8\xAD\xB0"},
      {"RE:x", "x"},
      {"re : x ", "x"},
      {"Re[2]: x", "x"},
      {"Re[12] : x", "x"},
      {"Re: Re: re[3]:x", "x"},
      {"  Re: x", "x"},
      {"Re: ", std::nullopt},  // names nothing
      {"Re", std::nullopt},
      {"Re[]: x", std::nullopt},
      {"Re[2x]: x", std::nullopt},
      {"Reply: x", std::nullopt},
      {"Fw: Re: x", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto replied = RepliedSubject(c.subject);
    EXPECT_EQ(replied ? std::optional<std::string>(*replied) : std::nullopt, c.replied) << c.subject;
  }
}

TEST(ReplyLinks, AReplyAnswersTheNearestEarlierMessageOfItsSubjectInItsFileFirst) {
  // file, moment, subject, and the index of the message each answers.
  const struct {
    std::size_t file;
    std::int64_t moment;
    std::string subject;
    std::int64_t answers;
  } messages[] = {
      /* 0 */ {0, 10, "plan", -1},
      /* 1 */ {0, 30, "plan", -1},
      /* 2 */ {0, 20, "Re: plan", 0},        // the nearest earlier, not the later one
      /* 3 */ {0, 40, "Re[2]: Re: plan", 1},  // by date, not by file order
      /* 4 */ {0, 30, "re: plan", 1},         // the same moment, read before it
      /* 5 */ {0, 5, "Re: plan", -1},         // nothing earlier anywhere (file 1's is later)
      /* 6 */ {1, 35, "plan", -1},
      /* 7 */ {1, 50, "Re: plan", 6},         // its own file first, though file 0 has one nearer
      /* 8 */ {1, 5, "Re: lunch", 9},         // none in its own file: the nearest in another
      /* 9 */ {2, 4, "lunch", -1},
      /*10 */ {2, 6, "lunch", -1},
      /*11 */ {0, 4, "Re: lunch", 9},
      /*12 */ {0, 99, "Re: nothing", -1},
      /*13 */ {0, 99, "Re: Re: plan", 1},     // answers "plan", not "Re: plan"
      /*14 */ {1, 60, " Re:   plan  ", 6},    // blanks do not count
      /*15 */ {0, 8, "Lunch", -1},
  };
  std::vector<ReplyCandidate> candidates;
  for (const auto& m : messages) candidates.push_back({m.file, m.moment, m.subject});
  const std::vector<std::int64_t> targets = ReplyTargets(candidates);
  ASSERT_EQ(targets.size(), std::size(messages));
  for (std::size_t i = 0; i < std::size(messages); ++i) EXPECT_EQ(targets[i], messages[i].answers) << i;
}

}  // namespace
}  // namespace mbx
