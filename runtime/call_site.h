// Where in the program a call was made: the source file and line of the caller, captured by a
// default argument. (std::source_location would do, but clang 14 cannot build it with this
// standard library, and the fuzzers need clang.)
#pragma once

namespace mbx {

class CallSite {
 public:
  static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return CallSite(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr CallSite(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

}  // namespace mbx
