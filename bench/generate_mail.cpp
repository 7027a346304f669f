// Writes a mail file of n entries, deterministic from a seed: a header line with date, time and
// tail field, a subject line, and 5 to 40 body lines of Shift-JIS and ASCII text (about 1 KB an
// entry), or with ENTRY_BYTES, body lines up to a size drawn evenly from half to one and a half
// times ENTRY_BYTES. The stamps go forward by day and hour, with minutes and seconds drawn at
// random, so entries within an hour are out of order; many share a day, some share a time. ORDER
// "sorted" puts them in chronological order (stamps that are equal keep their order), "near"
// moves 1% out of place (with the disorder within an hour), "random" shuffles them. "arrivals"
// writes N - N / 100 entries in chronological order followed by N / 100 more whose stamps fall
// within the last tenth of the others, in random order: mail that arrived late.
//
//   generate_mail N ORDER SEED [ENTRY_BYTES] > FILE      ORDER: "sorted", "near", "random" or "arrivals"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Stamp {
  int year, month, day, hour, minute, second;
};

const char* const kJapanese[] = {
    "\x8E\x52\x93\x63\x82\xC5\x82\xB7\x81\x42",                          // 山田です。
    "\x96\xBE\x93\xFA\x82\xCC\x89\xEF\x8B\x63\x82\xCD\x8F\x5C\x8E\x9E",  // 明日の会議は十時
    "\x97\xB9\x89\xF0\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",          // 了解しました。
    "\x82\xE6\x82\xEB\x82\xB5\x82\xAD\x82\xA8\x8A\xE8\x82\xA2\x82\xB5\x82\xDC\x82\xB7",  // よろしくお願いします
};

std::string Field(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// `entry_bytes` 0: 5 to 40 body lines; otherwise body lines until the entry has at least a size
// drawn from [entry_bytes / 2, entry_bytes * 3 / 2].
std::string Entry(const Stamp& s, int index, std::size_t entry_bytes, std::mt19937& rng) {
  std::string header = "Mail          (from user" + std::to_string(index % 97);
  header.resize(27, ' ');
  header += Field(s.year % 100) + "/" + Field(s.month) + "/" + Field(s.day);
  header.resize(36, ' ');
  header += Field(s.hour) + ":" + Field(s.minute) + ":" + Field(s.second);
  header.resize(52, ' ');
  header += "user" + std::to_string(index % 97) + "@example.jp";
  std::string text = header + "\r\n";
  text += "Subject:      ";
  text += kJapanese[index % 4];
  text += " #" + std::to_string(index) + "\r\n";
  const int lines = 5 + static_cast<int>(rng() % 36);
  const std::size_t size = entry_bytes == 0 ? 0 : entry_bytes / 2 + rng() % (entry_bytes + 1);
  for (int i = 0; entry_bytes == 0 ? i < lines : text.size() < size; ++i) {
    if (rng() % 2) {
      text += kJapanese[rng() % 4];
      text += kJapanese[rng() % 4];
    } else {
      text += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i);
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string order = argc == 4 || argc == 5 ? argv[2] : "";
  if (order != "sorted" && order != "near" && order != "random" && order != "arrivals") {
    std::fprintf(stderr, "usage: generate_mail N sorted|near|random|arrivals SEED [ENTRY_BYTES]\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  const int base = order == "arrivals" ? n - n / 100 : n;
  std::mt19937 rng(static_cast<unsigned>(std::atoi(argv[3])));
  const std::size_t entry_bytes = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 0;

  // Chronological stamps: a few entries a day, some at the same second.
  std::vector<Stamp> stamps;
  Stamp s = {1990, 1, 1, 8, 0, 0};
  for (int i = 0; i < n; ++i) {
    if (rng() % 3 == 0) {
      s.day += 1;
      s.hour = 8;
      if (s.day > 28) {
        s.day = 1;
        if (++s.month > 12) {
          s.month = 1;
          ++s.year;
        }
      }
    }
    if (rng() % 5 != 0) {  // one in five shares the time of the one before
      s.hour = std::min(23, s.hour + static_cast<int>(rng() % 3));
      s.minute = static_cast<int>(rng() % 60);
      s.second = static_cast<int>(rng() % 60);
    }
    stamps.push_back(s);
  }
  const auto key = [](const Stamp& t) { return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second); };
  const auto chronological = [&] {
    std::stable_sort(stamps.begin(), stamps.end(), [&](const Stamp& a, const Stamp& b) { return key(a) < key(b); });
  };
  if (order == "random") {
    std::shuffle(stamps.begin(), stamps.end(), rng);
  } else if (order == "sorted") {
    chronological();
  } else if (order == "arrivals") {
    chronological();
    // Take the late ones out of the last tenth and put them at the end, shuffled.
    std::vector<bool> late(static_cast<std::size_t>(n), false);
    const int tenth = std::max(1, n / 10);
    for (int taken = 0; taken < n - base;) {
      const auto at = static_cast<std::size_t>(n - tenth + static_cast<int>(rng() % static_cast<unsigned>(tenth)));
      if (!late[at]) late[at] = true, ++taken;
    }
    std::vector<Stamp> on_time, arrived;
    for (std::size_t i = 0; i < stamps.size(); ++i) (late[i] ? arrived : on_time).push_back(stamps[i]);
    std::shuffle(arrived.begin(), arrived.end(), rng);
    stamps = on_time;
    stamps.insert(stamps.end(), arrived.begin(), arrived.end());
  } else {
    for (int moved = 0; moved < n / 100; ++moved) {
      const auto from = rng() % static_cast<unsigned>(n);
      const auto to = rng() % static_cast<unsigned>(n);
      std::swap(stamps[from], stamps[to]);
    }
  }
  std::string out;
  for (int i = 0; i < n; ++i) out += Entry(stamps[static_cast<std::size_t>(i)], i, entry_bytes, rng);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
