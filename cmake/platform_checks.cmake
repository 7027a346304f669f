# What the POSIX half of the platform layer finds out about the system it is built for, so that it
# builds on Linux, macOS and the BSDs alike. The Windows half needs none of it.
if(WIN32)
  target_compile_definitions(mbx_runtime PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  return()
endif()

include(CheckCXXSymbolExists)
include(CheckStructHasMember)

# The modification time with nanoseconds: st_mtim (POSIX 2008) or st_mtimespec (macOS, older BSDs).
check_struct_has_member("struct stat" st_mtim sys/stat.h MBX_HAVE_ST_MTIM LANGUAGE CXX)
if(NOT MBX_HAVE_ST_MTIM)
  check_struct_has_member("struct stat" st_mtimespec sys/stat.h MBX_HAVE_ST_MTIMESPEC LANGUAGE CXX)
endif()
# A cheap coarse clock for the drawing interval (Linux); std::chrono::steady_clock elsewhere.
check_cxx_symbol_exists(CLOCK_MONOTONIC_COARSE time.h MBX_HAVE_CLOCK_MONOTONIC_COARSE)
# macOS's fsync does not reach the disk; F_FULLFSYNC does.
check_cxx_symbol_exists(F_FULLFSYNC fcntl.h MBX_HAVE_F_FULLFSYNC)
# A copy between two files inside the kernel (Linux, FreeBSD); elsewhere through memory.
check_cxx_symbol_exists(copy_file_range unistd.h MBX_HAVE_COPY_FILE_RANGE)

foreach(check MBX_HAVE_ST_MTIM MBX_HAVE_ST_MTIMESPEC MBX_HAVE_CLOCK_MONOTONIC_COARSE MBX_HAVE_F_FULLFSYNC
              MBX_HAVE_COPY_FILE_RANGE)
  if(${check})
    target_compile_definitions(mbx_runtime PRIVATE ${check}=1)
  endif()
endforeach()
if(NOT MBX_HAVE_ST_MTIM AND NOT MBX_HAVE_ST_MTIMESPEC)
  message(FATAL_ERROR "struct stat has neither st_mtim nor st_mtimespec")
endif()

# iconv lives in the C library on glibc and in libiconv on macOS and the BSDs.
find_package(Iconv REQUIRED)
target_link_libraries(mbx_runtime PRIVATE Iconv::Iconv)
