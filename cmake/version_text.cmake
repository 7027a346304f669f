# What --version prints after "mbxorder ": VERSION, and when SOURCE_DIR is the top of a git
# checkout its commit as well, "1.0.0 (git 63d035b)", or "1.0.0 (git 63d035b-dirty)" when tracked
# files differ from that commit. A source tree without .git (a tarball), or one unpacked inside
# some other checkout, gives VERSION alone, and so does a machine without git.
#   cmake -DSOURCE_DIR=DIR -DVERSION=X.Y.Z -DOUTPUT=FILE.h -P cmake/version_text.cmake
# The build runs it every time: OUTPUT, a header that defines MBX_VERSION_TEXT, is rewritten only
# when its text changes, so that a build of the same commit compiles nothing again.
cmake_minimum_required(VERSION 3.13)  # the project's policies, which a script run by -P has not
foreach(variable SOURCE_DIR VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "version_text.cmake: ${variable} is not set")
  endif()
endforeach()

set(text "${VERSION}")
find_program(MBX_GIT git)
if(MBX_GIT)
  execute_process(COMMAND "${MBX_GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  get_filename_component(source "${SOURCE_DIR}" REALPATH)
  if(NOT failed)
    get_filename_component(top "${top}" REALPATH)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND "${MBX_GIT}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                    OUTPUT_VARIABLE commit RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # (status refreshes the index's file times first, so a file touched but not changed is clean.)
    execute_process(COMMAND "${MBX_GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
    if(NOT failed AND commit MATCHES "^[0-9a-f]+$")
      if(status_failed OR NOT changes STREQUAL "")
        string(APPEND commit "-dirty")
      endif()
      set(text "${VERSION} (git ${commit})")
    endif()
  endif()
endif()

set(header "// Made by cmake/version_text.cmake at build time.\n#define MBX_VERSION_TEXT \"${text}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL header)
  file(WRITE "${OUTPUT}" "${header}")
endif()
