# The player's guide, written once as the manual page doc/kestrova.1.in: on
# Linux the page itself, compressed as Debian keeps manual pages; the same
# page rendered as plain text is README.txt of the zip (CR LF) and of the
# .tar.gz. All are made at build time from the one source, so they cannot
# drift apart.

# The page is dated with the release of its version, which CHANGELOG.md
# records; a version without an entry there has no date to give.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_line
     REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+$")
if(NOT release_line)
  message(FATAL_ERROR "CHANGELOG.md has no line \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"")
endif()
string(REGEX REPLACE ".* - " "" KESTROVA_RELEASE_DATE "${release_line}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

set(kestrova_page ${PROJECT_BINARY_DIR}/doc/kestrova.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/kestrova.1.in ${kestrova_page} @ONLY)

# The text: always on Windows, and on Linux in the builds that make packages
# (those with the notices), so that building and testing the tool need no
# groff.
set(kestrova_guide_text)
if(WIN32 OR KESTROVA_NOTICES)
  # groff is a program of the build machine, not of the target.
  find_program(KESTROVA_GROFF groff REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(kestrova_guide_text ${PROJECT_BINARY_DIR}/texts/README.txt)
  if(WIN32)
    set(crlf ON)
  else()
    set(crlf OFF)
  endif()
  add_custom_command(OUTPUT ${kestrova_guide_text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${KESTROVA_GROFF} -DPAGE=${kestrova_page}
            -DOUT=${kestrova_guide_text} -DCRLF=${crlf}
            -P ${PROJECT_SOURCE_DIR}/cmake/render_guide.cmake
    DEPENDS ${kestrova_page} ${PROJECT_SOURCE_DIR}/cmake/render_guide.cmake
    COMMENT "Rendering the guide as README.txt"
    VERBATIM)
  add_custom_target(kestrova_guide_text ALL DEPENDS ${kestrova_guide_text})
endif()
if(NOT WIN32)
  # -n: no name or time in the gzip header, so that every build writes the
  # same bytes.
  find_program(KESTROVA_GZIP gzip REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(kestrova_page_gz ${kestrova_page}.gz)
  add_custom_command(OUTPUT ${kestrova_page_gz}
    COMMAND ${KESTROVA_GZIP} -9nkf ${kestrova_page}
    DEPENDS ${kestrova_page}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(kestrova_guide ALL DEPENDS ${kestrova_page_gz})
endif()
