#include "ordering/sort_progress.h"

#include <cstring>

#include "runtime/text/number_text.h"

namespace mbx {
namespace {

constexpr std::size_t kLongest = 24;  // " 32766 / 32767      " is 20 bytes

}  // namespace

SortProgress::SortProgress(Console& console, int n)
    : console_(console), n_(n), raw_(console.TakesRawProgress()) {
  if (raw_ && n_ >= 2) {
    prefix_.resize(static_cast<std::size_t>(n_) + 1);
    suffix_.resize(static_cast<std::size_t>(n_) + 1);
    for (std::size_t i = 1; i < prefix_.size(); ++i) {
      // Whole numbers up to 32767 print exactly as single reals: a blank, the digits, a blank.
      const std::string digits = NumberText(static_cast<float>(i));
      prefix_[i] = digits + " / ";
      suffix_[i] = digits.substr(1) + " " + "     ";
    }
  }
}

void SortProgress::ShowOnModel(int j, int k) {
  ScreenModel& screen = console_.screen();
  screen.Locate(screen.WrappedCursorRow(), 5);
  screen.PrintItem(static_cast<float>(j));
  screen.PrintItem("/");
  screen.PrintItem(static_cast<float>(k));
  screen.PrintItem("     ");
  console_.EndStatement();
}

void SortProgress::AppendStream(int j, int k, char*& out) {
  const std::string& prefix = prefix_[static_cast<std::size_t>(j)];
  const std::string& suffix = suffix_[static_cast<std::size_t>(k)];
  std::memcpy(out, prefix.data(), prefix.size());
  out += prefix.size();
  std::memcpy(out, suffix.data(), suffix.size());
  out += suffix.size();
}

void SortProgress::Show(int j, int k) {
  last_j_ = j;
  last_k_ = k;
  model_behind_ = true;
  if (raw_) {
    char* begin = console_.ReserveRaw(kLongest);
    char* out = begin;
    AppendStream(j, k, out);
    console_.CommitRaw(static_cast<std::size_t>(out - begin));
  } else if (console_.DrawDue()) {
    ApplyToModel();
  }
}

void SortProgress::ShowPasses(int first_j) {
  for (int j = first_j; j <= n_ - 1; ++j) {
    last_j_ = j;
    last_k_ = j + 1;
    model_behind_ = true;
    if (!raw_) continue;  // nothing passes between the comparisons that a terminal could show
    char* begin = console_.ReserveRaw(static_cast<std::size_t>(n_ - j) * kLongest);
    char* out = begin;
    for (int k = n_; k > j; --k) AppendStream(j, k, out);
    console_.CommitRaw(static_cast<std::size_t>(out - begin));
  }
}

// Every comparison writes at the same place. The first is the longest of its pass and the last of
// a whole sort the longest of all, and the five blanks cover any shorter number, so these two
// leave the model as the whole series does.
void SortProgress::ApplyToModel() {
  model_behind_ = false;
  // Shown raw, their bytes are already out.
  console_.PrintSilently([&] {
    ShowOnModel(1, n_);
    if (last_j_ != 1 || last_k_ != n_) ShowOnModel(last_j_, last_k_);
  });
}

void SortProgress::Finish() {
  if (model_behind_) ApplyToModel();
}

}  // namespace mbx
