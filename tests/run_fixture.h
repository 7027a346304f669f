// A test fixture for whole runs in-process: each test gets a new directory of its own, entered
// for the test and left after it, a fault-injecting seam of type `Seam`, and the screen's bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fault_file_system.h"
#include "ordering/order_mail_files.h"
#include "runtime/console/console.h"
#include "test_support.h"

namespace mbx::testing {

template <typename Seam = FaultFileSystem>
class RunFixture : public ::testing::Test {
 protected:
  RunFixture() : here_(std::filesystem::current_path().string()) { EnterTestDirectory(dir_.path()); }
  ~RunFixture() override { EnterTestDirectory(here_); }

  // One run in the directory over `fs`, its screen a byte stream into sink_.
  int Run(FileSystem& fs) {
    Console console(25, Console::Kind::kStream, sink_, "");
    return RunOrder(fs, console, nullptr);
  }
  int Run() { return Run(fs_); }

  std::string here_;
  TempDir dir_;
  Seam fs_;
  StringSink sink_;
};

}  // namespace mbx::testing
