# Assembles ThirdPartyNotices.txt, which the Windows installer puts beside the programs: the name
# and version of each library inside them and its licence word for word. Run by the build
# (cmake/Windows.cmake) as
#   cmake -DCOMPONENTS=<list> -DOUTPUT=<ThirdPartyNotices.txt> -P ThirdPartyNotices.cmake
# where each line of the list is one library: its heading (name and version), its licence file and
# an optional note, separated by tabs (and without semicolons, which CMake takes as list breaks).
# The text is UTF-8 with a byte-order mark and Windows line ends, so that Notepad shows it right on
# every Windows 10 and 11. A licence file that is missing or empty fails the build: the installer
# never ships the notices of only some of the libraries.

cmake_minimum_required(VERSION 3.25)

if(NOT COMPONENTS OR NOT OUTPUT)
  message(FATAL_ERROR "Usage: cmake -DCOMPONENTS=<list> -DOUTPUT=<file> -P ThirdPartyNotices.cmake")
endif()

file(STRINGS ${COMPONENTS} _lines ENCODING UTF-8)
if(NOT _lines)
  message(FATAL_ERROR "The list of libraries for the notices (${COMPONENTS}) is empty.")
endif()

set(_rule "==============================================================================")
set(_contents "Quorvel includes the following software. Their licences follow.\n\n")
set(_sections "")
foreach(_line IN LISTS _lines)
  string(REPLACE "\t" ";" _fields "${_line}")
  list(LENGTH _fields _count)
  if(_count LESS 2 OR _count GREATER 3)
    message(FATAL_ERROR "A line of ${COMPONENTS} is not a heading, a licence file and a note "
                        "(a semicolon splits a line): ${_line}")
  endif()
  list(GET _fields 0 _heading)
  list(GET _fields 1 _licence)
  set(_note "")
  if(_count GREATER 2)
    list(GET _fields 2 _note)
  endif()

  if(NOT EXISTS "${_licence}" OR IS_DIRECTORY "${_licence}")
    message(FATAL_ERROR "The licence of ${_heading} is missing (${_licence}); run scripts/setup and "
                        "scripts/setup-windows again. The installer is not built without it.")
  endif()
  file(READ "${_licence}" _text)
  string(STRIP "${_text}" _stripped)
  if(_stripped STREQUAL "")
    message(FATAL_ERROR "The licence of ${_heading} is empty (${_licence}).")
  endif()

  string(APPEND _contents "  ${_heading}\n")
  string(APPEND _sections "\n${_rule}\n${_heading}\n${_rule}\n\n")
  if(NOT _note STREQUAL "")
    # Wrapped at the width of the rules, as Notepad does not wrap lines unless asked to.
    string(REPLACE " " ";" _words "${_note}")
    set(_wrapped "")
    set(_width 0)
    foreach(_word IN LISTS _words)
      string(LENGTH "${_word}" _length)
      math(EXPR _end "${_width} + 1 + ${_length}")
      if(_width EQUAL 0)
        set(_end ${_length})
      elseif(_end GREATER 78)
        string(APPEND _wrapped "\n")
        set(_end ${_length})
      else()
        string(APPEND _wrapped " ")
      endif()
      string(APPEND _wrapped "${_word}")
      set(_width ${_end})
    endforeach()
    string(APPEND _sections "${_wrapped}\n\n")
  endif()
  # The licence as it stands, only its line ends made Windows ones below (and one at its end).
  string(REGEX REPLACE "\n$" "" _text "${_text}")
  string(APPEND _sections "${_text}\n")
endforeach()
string(APPEND _contents "${_sections}")

string(REPLACE "\r\n" "\n" _contents "${_contents}")
string(REPLACE "\n" "\r\n" _contents "${_contents}")
string(ASCII 239 187 191 _byte_order_mark)
# Written beside and then renamed, so a failed run leaves no partial file behind.
file(WRITE "${OUTPUT}.partial" "${_byte_order_mark}${_contents}")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
