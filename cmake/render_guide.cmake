# cmake -DGROFF=groff -DPAGE=kestrova.1 -DOUT=README.txt [-DCRLF=ON] -P render_guide.cmake
#
# The manual page as plain text for any editor: ASCII, no bold or underline
# by overstriking, at most 78 columns; with CRLF, CR LF line ends for
# Notepad. Any warning of groff fails the build, since it means a line of
# the guide came out wrong.
execute_process(
  COMMAND ${GROFF} -man -Tascii -ww -rcR=1 -P-c -P-b -P-u ${PAGE}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${warnings}")
endif()
string(REGEX REPLACE "[ ]+\n" "\n" text "${text}")
# The manual's running head and foot (KESTROVA(1), User Commands) mean
# nothing in a text editor: the text starts with the name and version instead.
string(REGEX MATCH "\n(Kestrova [0-9.]+) +[^\n]*KESTROVA\\(1\\)\n*$" foot "${text}")
string(REGEX REPLACE "^KESTROVA\\(1\\)[^\n]*\n\n*" "${CMAKE_MATCH_1}, a guide for players\n\n" text "${text}")
string(REGEX REPLACE "\n+Kestrova [0-9.]+ [^\n]*KESTROVA\\(1\\)\n*$" "\n" text "${text}")
if(CRLF)
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUT} "${text}")
