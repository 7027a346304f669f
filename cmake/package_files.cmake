# The packages' files that are made from the sources rather than copied: the Debian changelog and
# copyright, the compressed manual page, the Windows zip's manual as HTML and as text and its
# README and licence with CR LF line ends. Included by the packages' install code
# (cmake/packaging.cmake), which runs on the build machine with Debian's gzip, mandoc and col.
#
# The texts are walked line by line and word by word with string(FIND), never as CMake lists,
# which would take their ";" and "[" "]" for list syntax.

# mbx_take_line(TEXT LINE): moves the first line of the variable TEXT (without its "\n") to LINE.
function(mbx_take_line text_var line_var)
  string(FIND "${${text_var}}" "\n" end)
  if(end EQUAL -1)
    set(${line_var} "${${text_var}}" PARENT_SCOPE)
    set(${text_var} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${${text_var}}" 0 ${end} line)
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${${text_var}}" ${rest} -1 text)
    set(${line_var} "${line}" PARENT_SCOPE)
    set(${text_var} "${text}" PARENT_SCOPE)
  endif()
endfunction()

# mbx_wrap(OUT TEXT FIRST REST WIDTH): TEXT's words in lines of at most WIDTH characters (a longer
# word stands alone), the first begun by FIRST, the others by REST, each ended by "\n".
function(mbx_wrap out text first rest width)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(result "")
  set(line "${first}")
  set(empty TRUE)
  while(NOT text STREQUAL "")
    string(FIND "${text}" " " end)
    if(end EQUAL -1)
      set(word "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} word)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    string(LENGTH "${line} ${word}" length)
    if(empty)
      string(APPEND line "${word}")
      set(empty FALSE)
    elseif(length GREATER width)
      string(APPEND result "${line}\n")
      set(line "${rest}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endwhile()
  set(${out} "${result}${line}\n" PARENT_SCOPE)
endfunction()

# mbx_rfc2822_date(OUT DATE): "2026-12-21" as a Debian changelog's date, "Mon, 21 Dec 2026 00:00:00
# +0000" (the day of the week by Sakamoto's method).
function(mbx_rfc2822_date out date)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "not a date: ${date}")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# mbx_debian_changelog(MARKDOWN VERSION MAINTAINER OUTPUT): the released sections of CHANGELOG.md
# ("## 1.0.0 (2026-12-21)" and its "- " items) as a Debian changelog, items wrapped to 80 columns.
# An "## Unreleased" section belongs to no version yet and is left out; the package's VERSION must
# have a section of its own.
function(mbx_debian_changelog markdown version maintainer output)
  file(READ "${markdown}" text)
  set(result "")
  set(section "")  # the version of the section being read, "" before the first, "-" when skipped
  set(item "")
  set(trailer "")
  set(number 0)
  set(versions "")
  # A last empty line closes the last item and section.
  string(APPEND text "\n## -\n")
  while(NOT text STREQUAL "")
    mbx_take_line(text line)
    math(EXPR number "${number} + 1")
    if(NOT item STREQUAL "" AND NOT line MATCHES "^  [^ ]")
      mbx_wrap(wrapped "${item}" "  * " "    " 80)
      string(APPEND result "${wrapped}")
      set(item "")
    endif()
    if(line MATCHES "^## ")
      if(NOT trailer STREQUAL "")
        string(APPEND result "\n${trailer}")
        set(trailer "")
      endif()
      if(line MATCHES "^## ([0-9][0-9.]*[0-9]) \\(([0-9-]+)\\)$")
        mbx_rfc2822_date(date "${CMAKE_MATCH_2}")
        if(NOT result STREQUAL "")
          string(APPEND result "\n")
        endif()
        string(APPEND result "mbxorder (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
        set(trailer " -- ${maintainer}  ${date}\n")
        set(section "${CMAKE_MATCH_1}")
        string(APPEND versions " ${CMAKE_MATCH_1}")
      elseif(line STREQUAL "## Unreleased" OR line STREQUAL "## -")
        set(section "-")
      else()
        message(FATAL_ERROR "${markdown}:${number}: a version's heading is \"## X.Y.Z (YYYY-MM-DD)\" or \"## Unreleased\": ${line}")
      endif()
    elseif(section STREQUAL "-")
    elseif(line MATCHES "^- (.*)")
      set(item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  [^ ]" AND NOT item STREQUAL "")
      string(APPEND item " ${line}")
    elseif(NOT line STREQUAL "" AND NOT section STREQUAL "")
      message(FATAL_ERROR "${markdown}:${number}: a version's changes are \"- \" items: ${line}")
    endif()
  endwhile()
  if(NOT versions MATCHES " ${version}( |$)")
    message(FATAL_ERROR "${markdown} has no section for version ${version}: add \"## ${version} (YYYY-MM-DD)\"")
  endif()
  file(WRITE "${output}" "${result}")
endfunction()

# mbx_debian_copyright(LICENSE OUTPUT): the MIT licence file as a machine-readable Debian copyright
# file, whose name for that licence is Expat.
function(mbx_debian_copyright license output)
  file(READ "${license}" text)
  mbx_take_line(text first)
  if(NOT first STREQUAL "MIT License")
    message(FATAL_ERROR "${license}: not the MIT licence; its Debian name is Expat only if it is")
  endif()
  set(holders "")
  set(body "")
  set(started FALSE)
  while(NOT text STREQUAL "")
    mbx_take_line(text line)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      if(NOT holders STREQUAL "")
        string(APPEND holders "\n")  # more holders on lines of their own
      endif()
      string(APPEND holders " ${CMAKE_MATCH_1}")
    elseif(line STREQUAL "")
      if(started)
        string(APPEND body " .\n")
      endif()
    else()
      string(APPEND body " ${line}\n")
      set(started TRUE)
    endif()
  endwhile()
  string(REGEX REPLACE "( \\.\n)+$" "" body "${body}")
  if(holders STREQUAL "" OR body STREQUAL "")
    message(FATAL_ERROR "${license}: no \"Copyright (c) YEAR HOLDER\" line, or no licence text after it")
  endif()
  file(WRITE "${output}"
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: mbxorder\n\n"
       "Files: *\nCopyright:${holders}\nLicense: Expat\n\n"
       "License: Expat\n${body}")
endfunction()

# mbx_run(OUTPUT COMMAND...): runs COMMAND, its standard output to OUTPUT; a failure stops.
function(mbx_run output)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${output}" RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed: ${failed}")
  endif()
endfunction()

# mbx_gzip(INPUT OUTPUT): compressed as Debian does, gzip -9n (no name, no time: the same bytes each
# time).
function(mbx_gzip input output)
  mbx_run("${output}" gzip -9n -c "${input}")
endfunction()

# mbx_crlf(INPUT OUTPUT): the text with CR LF line ends, for Windows' editors.
function(mbx_crlf input output)
  file(READ "${input}" text)
  # (file(READ) of CMake 3.25 drops the CR of a CR LF itself, which no version documents.)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${output}" "${text}")
endfunction()

# mbx_manual_text(MANUAL OUTPUT): the manual page as plain UTF-8 text, without the backspaces that
# mandoc's terminal output makes bold and underlined letters with.
function(mbx_manual_text manual output)
  execute_process(COMMAND mandoc -T utf8 "${manual}" COMMAND env LC_ALL=C.UTF-8 col -bx
                  OUTPUT_FILE "${output}" RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "mandoc -T utf8 ${manual} | col -bx failed: ${results}")
  endif()
endfunction()

# mbx_install_debian_files(SOURCE_DIR MADE_DIR VERSION MAINTAINER STRIP): installs, below the
# install prefix (/usr), what the Debian package holds besides the binary; the files made go to
# MADE_DIR. When the install strips (CPack's does), STRIP takes from the installed binary the
# sections that dh_strip takes too, the compilers' names (.comment) and .note.
function(mbx_install_debian_files source made version maintainer strip)
  if(CMAKE_INSTALL_DO_STRIP)
    mbx_run(/dev/null "${strip}" --remove-section=.comment --remove-section=.note
            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/mbxorder")
  endif()
  file(MAKE_DIRECTORY "${made}")
  mbx_gzip("${source}/docs/mbxorder.1" "${made}/mbxorder.1.gz")
  mbx_gzip("${source}/README.md" "${made}/README.md.gz")
  mbx_debian_changelog("${source}/CHANGELOG.md" "${version}" "${maintainer}" "${made}/changelog")
  mbx_gzip("${made}/changelog" "${made}/changelog.gz")
  mbx_debian_copyright("${source}/LICENSE" "${made}/copyright")
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  file(INSTALL DESTINATION "${prefix}/share/man/man1" TYPE FILE FILES "${made}/mbxorder.1.gz")
  file(INSTALL DESTINATION "${prefix}/share/doc/mbxorder" TYPE FILE
       FILES "${made}/README.md.gz" "${made}/changelog.gz" "${made}/copyright")
  file(INSTALL DESTINATION "${prefix}/share/bash-completion/completions" TYPE FILE
       RENAME mbxorder FILES "${source}/completions/mbxorder.bash")
  file(INSTALL DESTINATION "${prefix}/share/zsh/vendor-completions" TYPE FILE
       FILES "${source}/completions/_mbxorder")
endfunction()

# mbx_install_windows_files(SOURCE_DIR MADE_DIR): installs, beside mbxorder.exe, the manual as
# HTML and as text, the README and the licence; the files made go to MADE_DIR.
function(mbx_install_windows_files source made)
  file(MAKE_DIRECTORY "${made}")
  mbx_run("${made}/mbxorder.html" mandoc -T html "${source}/docs/mbxorder.1")
  mbx_manual_text("${source}/docs/mbxorder.1" "${made}/manual.txt")
  mbx_crlf("${made}/manual.txt" "${made}/mbxorder.txt")
  mbx_crlf("${source}/README.md" "${made}/README.txt")
  mbx_crlf("${source}/LICENSE" "${made}/LICENSE.txt")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}" TYPE FILE
       FILES "${made}/mbxorder.html" "${made}/mbxorder.txt" "${made}/README.txt" "${made}/LICENSE.txt")
endfunction()
