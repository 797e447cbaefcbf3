# The files Debian expects of a package beside the program: the copyright in
# its machine-readable format, the changelog in Debian's format, the control
# file. All are made from the project's own texts (LICENSE, CHANGELOG.md),
# so that the package says nothing the repository does not.

# The maintainer and the home page are settings of CMakeLists.txt.
set(deb_dir ${PROJECT_BINARY_DIR}/debian)

# The processor's name in Debian's words.
set(deb_arch ${CMAKE_SYSTEM_PROCESSOR})
if(deb_arch STREQUAL "x86_64")
  set(deb_arch amd64)
elseif(deb_arch STREQUAL "aarch64")
  set(deb_arch arm64)
endif()

# copyright: the licence's text without its title and notice, its paragraphs
# separated by a line of one dot. The libraries of others in the program
# are known only after its link: scripts/notices.py writes them into
# a comment of the header and the file itself from copyright.in.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby" start)
string(SUBSTRING "${licence}" ${start} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
# The source is this version's source archive: its name, where it is listed,
# and the commands that build the programs from it.
set(kestrova_deb_source "the source archive ${kestrova_source_archive}, published with
 this package and listed in the release's SHA256SUMS. Unpacked, the
 command \"cmake --workflow --preset release\" builds this package and its
 program from it, and \"cmake --workflow --preset windows\" the Windows zip;
 the Debian packages they need are the line release-workflows of its file
 doc/needs.txt, which lists what each build needs.")
if(KESTROVA_HOMEPAGE)
  string(APPEND kestrova_deb_source "\n .\n Home page: ${KESTROVA_HOMEPAGE}")
endif()
file(WRITE ${deb_dir}/copyright.in.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${KESTROVA_DEB_MAINTAINER}
Source: ${kestrova_deb_source}
Comment: usr/bin/kestrova is linked statically, and holds code of these
 libraries too, each under its own licence. The file
 /usr/share/doc/kestrova/THIRD-PARTY-NOTICES.gz, made from the program's
 link, lists them with their notices and licence texts whole, and names
 their sources, which the field Built-Using names too.
 .
@THIRD_PARTY@
Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
# Replaced only when changed: the notices, which write the copyright from
# it, are made again when it changes (cmake/notices.cmake).
file(COPY_FILE ${deb_dir}/copyright.in.new ${deb_dir}/copyright.in ONLY_IF_DIFFERENT)

# changelog: one entry for each released version of CHANGELOG.md, newest
# first as there. "- " items become "* " items, their continuation lines and
# any other text are indented; headings such as "### Added" become a line of
# their own. List separators and brackets are masked while the text is
# split into lines.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changes)
string(REPLACE ";" "@semicolon@" changes "${changes}")
string(REPLACE "[" "@open@" changes "${changes}")
string(REPLACE "]" "@close@" changes "${changes}")
string(REPLACE "`" "" changes "${changes}")
string(REPLACE "\n" ";" lines "${changes}")
set(debian_changelog "")
set(entry "")
set(entry_date "")
# CHANGELOG.md records the day of a release; Debian's wants a newer time for
# each entry, also for two releases of one day, so the entries of one day
# are a minute apart, in their order.
string(REGEX MATCHALL "\n## @open@[0-9.]+@close@ - [0-9-]+" releases "\n${changes}")
list(LENGTH releases minute)
macro(close_entry)
  if(entry_date)
    math(EXPR minute "${minute} - 1")
    execute_process(COMMAND date -u -R -d "${entry_date} 00:${minute}:00" OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(STRIP "${entry}" entry)
    string(APPEND debian_changelog "${entry}\n\n -- ${KESTROVA_DEB_MAINTAINER}  ${stamp}\n\n")
  endif()
  set(entry "")
  set(entry_date "")
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## @open@([0-9.]+)@close@ - ([0-9-]+)$")
    close_entry()
    set(entry_date ${CMAKE_MATCH_2})
    set(entry "${PROJECT_NAME} (${CMAKE_MATCH_1}) unstable@semicolon@ urgency=medium\n\n")
  elseif(line MATCHES "^## ")
    close_entry()
  elseif(NOT entry_date OR line STREQUAL "")
  elseif(line MATCHES "^### (.*)")
    set(heading "${CMAKE_MATCH_1}")
    if(NOT entry MATCHES "\n\n$")
      string(APPEND entry "\n")
    endif()
    string(APPEND entry "  ${heading}:\n")
  elseif(line MATCHES "^- (.*)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ +(.*)")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  else()
    string(APPEND entry "  ${line}\n")
  endif()
endforeach()
close_entry()
string(REPLACE "@semicolon@" ";" debian_changelog "${debian_changelog}")
string(REPLACE "@open@" "[" debian_changelog "${debian_changelog}")
string(REPLACE "@close@" "]" debian_changelog "${debian_changelog}")
string(STRIP "${debian_changelog}" debian_changelog)
file(WRITE ${deb_dir}/changelog.new "${debian_changelog}\n")
file(COPY_FILE ${deb_dir}/changelog.new ${deb_dir}/changelog ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

add_custom_command(OUTPUT ${deb_dir}/changelog.gz
  COMMAND ${KESTROVA_GZIP} -9nkf ${deb_dir}/changelog
  DEPENDS ${deb_dir}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(kestrova_debian ALL DEPENDS ${deb_dir}/changelog.gz)

# No Homepage field at all while the project has none.
set(homepage_field "")
if(KESTROVA_HOMEPAGE)
  set(homepage_field "Homepage: ${KESTROVA_HOMEPAGE}\n")
endif()
# The description's first line comes from project(); the rest is wrapped
# to stay within 80 columns, each line indented by one blank as Debian's
# control format wants.
file(WRITE ${deb_dir}/control.in
"Package: ${PROJECT_NAME}
Version: ${PROJECT_VERSION}
Architecture: ${deb_arch}
Maintainer: ${KESTROVA_DEB_MAINTAINER}
Installed-Size: @INSTALLED_SIZE@
Built-Using: @BUILT_USING@
Section: utils
Priority: optional
${homepage_field}Description: ${PROJECT_DESCRIPTION}
 Kestrova asks for the name of a hotlap file saved by the racing simulator
 LFS, checks it and prints the file information and the car setup recorded
 in it: antiroll, suspension, dampers, tires, gears and final drive.
")

set(CPACK_KESTROVA_DEB_ARCH ${deb_arch})
set(CPACK_KESTROVA_DEB_DIR ${deb_dir})

# lintian takes a position-independent program that names no shared library
# for a shared library without its C library.
file(WRITE ${deb_dir}/lintian-overrides
"# kestrova is a program linked statically on purpose, and position
# independent (static PIE), which is why it looks like a library that names
# none it needs. Loading the shared C and C++ runtimes took about a third of
# a whole run at a real hotlap file's size (bench/whole_run.sh); linked
# statically the program starts without them and needs no library installed.
kestrova: shared-library-lacks-prerequisites [usr/bin/kestrova]
")
