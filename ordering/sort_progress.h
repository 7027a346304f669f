// The sort's progress row: for every comparison (j, k) of the exchange sort,
// Locate(WrappedCursorRow, 5) and j "/" k as single reals followed by five blanks. A file of n
// entries makes n(n-1)/2 of them, so a byte stream gets them from precomputed digit strings. A
// terminal only ever shows the latest: the model gets it whenever the terminal is about to draw,
// and when the progress ends, also when a fatal error ends it.
#pragma once

#include <string>
#include <vector>

#include "runtime/console/console.h"

namespace mbx {

class SortProgress {
 public:
  SortProgress(Console& console, int n);
  ~SortProgress() { Finish(); }
  SortProgress(const SortProgress&) = delete;
  SortProgress& operator=(const SortProgress&) = delete;

  // Shows the comparison (j, k).
  void Show(int j, int k);
  // Shows every comparison of the passes first_j .. n-1, in order.
  void ShowPasses(int first_j);
  // Brings the screen model to the state the comparisons shown so far leave it in.
  void Finish();

 private:
  void ShowOnModel(int j, int k);
  void ApplyToModel();
  void AppendStream(int j, int k, char*& out);

  Console& console_;
  int n_;
  bool raw_;  // the console takes the comparisons as raw bytes
  std::vector<std::string> prefix_;  // " j / " for each j
  std::vector<std::string> suffix_;  // "k      " for each k
  int last_j_ = 0, last_k_ = 0;
  bool model_behind_ = false;
};

}  // namespace mbx
