#include "runtime/file_system/mapped_file.h"

#include <cstring>

#if !defined(_WIN32)
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#endif

namespace mbx {

#if !defined(_WIN32)
namespace {

// The handler is ours while any mapping exists; the one it replaced is kept to be put back and
// to be given every SIGBUS that does not come from a copy out of a mapping.
int mappings = 0;
struct sigaction previous;
// The copy or look under way, to jump back to when it faults.
std::atomic<sigjmp_buf*> copying{nullptr};

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* copy = copying.load()) siglongjmp(*copy, 1);
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // The faulting access runs again and ends the process as it would have without us.
    ::signal(SIGBUS, SIG_DFL);
    return;
  }
  previous.sa_handler(signal);
}

void InstallHandler() {
  if (mappings++ > 0) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // Not blocked in the handler: the copy that faults jumps out of it with the signal mask as it
  // was, so the next fault is caught as well.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous);
}

void RestoreHandler() {
  if (--mappings == 0) sigaction(SIGBUS, &previous, nullptr);
}

}  // namespace
#endif

MappedFile::MappedFile(FileSystem& file_system, int fd, std::uint64_t size) : file_system_(file_system) {
  if (size == 0 || size > kLargest) return;
  FileMapping mapping;
  if (file_system_.Map(fd, static_cast<std::size_t>(size), &mapping) < 0) return;
  mapping_ = mapping;
#if !defined(_WIN32)
  InstallHandler();
#endif
}

MappedFile::~MappedFile() {
  if (!mapped()) return;
#if !defined(_WIN32)
  RestoreHandler();
#endif
  file_system_.Unmap(mapping_);
}

bool MappedFile::Copy(void* to, std::size_t offset, std::size_t size) const {
  return Look(offset, size, [to](std::string_view bytes) { std::memcpy(to, bytes.data(), bytes.size()); });
}

bool MappedFile::Look(std::size_t offset, std::size_t size, const std::function<void(std::string_view)>& look) const {
  const std::string_view bytes(mapping_.data + offset, size);
#if !defined(_WIN32)
  sigjmp_buf here;
  if (sigsetjmp(here, 0) != 0) {
    copying.store(nullptr);
    return false;
  }
  copying.store(&here);
  try {
    look(bytes);
  } catch (...) {
    copying.store(nullptr);
    throw;
  }
  copying.store(nullptr);
#else
  look(bytes);
#endif
  return true;
}

}  // namespace mbx
