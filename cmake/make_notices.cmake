# cmake -DMAP=kestrova.map -DPROGRAM=kestrova -DTABLE=third_party_libraries.txt
#       -DBINARY_DIR=... -DSOURCE_DIR=... -DVERSION=... -DHOMEPAGE=...
#       -DOUT=THIRD-PARTY-NOTICES [-DCRLF=ON] [-DDEB_DIR=... -DGZIP=gzip]
#       -P make_notices.cmake
#
# Writes the notices of the libraries that PROGRAM holds, from its linker
# map: every archive member and object file the link took from outside the
# build, the Debian package that provides it (dpkg), that package's source
# and version, the library's row of TABLE, and then each source package's
# copyright file whole with the licence texts it names in
# /usr/share/common-licenses, which a copy outside Debian does not have.
# With DEB_DIR also the .deb's Built-Using field (DEB_DIR/built-using), its
# copyright (DEB_DIR/copyright.in with the libraries in place of
# @THIRD_PARTY@) and the notices compressed (THIRD-PARTY-NOTICES.gz).
#
# Nothing of the build machine but its installed packages goes in, so that
# two builds of one commit write the same bytes.

cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS MAP PROGRAM TABLE BINARY_DIR SOURCE_DIR VERSION HOMEPAGE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_notices.cmake: ${var} not given")
  endif()
endforeach()

function(query out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    set(${out} "${text}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Inside the build or the checkout: Kestrova's own objects and archives.
function(is_own path out)
  set(${out} OFF PARENT_SCOPE)
  if(NOT IS_ABSOLUTE "${path}")
    set(${out} ON PARENT_SCOPE)
    return()
  endif()
  cmake_path(NORMAL_PATH path)
  foreach(dir IN ITEMS "${BINARY_DIR}" "${SOURCE_DIR}")
    cmake_path(IS_PREFIX dir "${path}" NORMALIZE inside)
    if(inside)
      set(${out} ON PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# What an input of the link is, from its first bytes: an archive (whose
# members the map lists on their own), a linker script (text, whose inputs
# the map lists on their own), a shared library (which the program loads,
# not holds), or an object that goes into the program.
function(input_kind path out)
  file(READ "${path}" head LIMIT 64 HEX)
  if(head MATCHES "^213c(617263|7468696e)683e0a")
    set(${out} archive PARENT_SCOPE)
  elseif(head MATCHES "^7f454c46.{24}0300" OR head MATCHES "^7f454c46.{24}0003")
    # e_type ET_DYN, little- or big-endian.
    set(${out} shared PARENT_SCOPE)
  elseif(head MATCHES "^(0[9acd]|[2-6][0-9a-f]|7[0-9a-e])+$")
    set(${out} script PARENT_SCOPE)
  else()
    set(${out} object PARENT_SCOPE)
  endif()
endfunction()

# The map's first section lists each archive member the link took in, as
# "archive(member)" at the start of a line, the file that wanted it after
# it or on the next line; the section ends at its first empty line.
file(READ ${MAP} map)
set(inputs)
if(map MATCHES "^Archive member included")
  string(FIND "${map}" "\n\n" start)
  math(EXPR start "${start} + 2")
  string(SUBSTRING "${map}" ${start} -1 members)
  string(FIND "${members}" "\n\n" end)
  string(SUBSTRING "${members}" 0 ${end} members)
  string(REGEX MATCHALL "(^|\n)[^ \n][^(\n]*\\(" archives "${members}")
  foreach(archive IN LISTS archives)
    string(REGEX REPLACE "^\n|\\($" "" archive "${archive}")
    is_own("${archive}" own)
    if(NOT own)
      list(APPEND inputs "${archive}")
    endif()
  endforeach()
endif()
# Then every input file, as "LOAD file"; the objects among them go in whole.
string(REGEX MATCHALL "\nLOAD [^\n]+" loads "${map}")
foreach(load IN LISTS loads)
  string(REGEX REPLACE "^\nLOAD " "" load "${load}")
  is_own("${load}" own)
  if(NOT own)
    input_kind("${load}" kind)
    if(kind STREQUAL "object")
      list(APPEND inputs "${load}")
    endif()
  endif()
endforeach()
set(files)
foreach(input IN LISTS inputs)
  cmake_path(NORMAL_PATH input)
  list(APPEND files "${input}")
endforeach()
list(REMOVE_DUPLICATES files)
list(SORT files)

# The rows of the table: source package | files | library | licence. A
# semicolon of the text would split CMake's lists, so it is masked.
file(READ ${TABLE} table_text)
string(REPLACE ";" "@semicolon@" table_text "${table_text}")
string(REPLACE "\n" ";" table_lines "${table_text}")
list(FILTER table_lines INCLUDE REGEX "^[^#].*\\|")
set(rows 0)
foreach(line IN LISTS table_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "${TABLE}: not four fields: ${line}")
  endif()
  math(EXPR rows "${rows} + 1")
  foreach(field IN ITEMS source names library licence)
    list(POP_FRONT fields value)
    string(STRIP "${value}" value)
    set(row_${rows}_${field} "${value}")
  endforeach()
  separate_arguments(row_${rows}_names UNIX_COMMAND "${row_${rows}_names}")
  set(row_${rows}_files)
endforeach()

# Each file to its Debian package (dpkg knows the path it installed, which
# may be the file's own or one through a symbolic link), the package to its
# source, the file to its row.
set(uncovered)
set(packages)
foreach(file IN LISTS files)
  query(owner dpkg-query -S "${file}")
  if(owner STREQUAL "")
    file(REAL_PATH "${file}" real)
    query(owner dpkg-query -S "${real}")
  endif()
  if(owner STREQUAL "" OR owner MATCHES "\n|, ")
    list(APPEND uncovered "${file} (in no Debian package, or in more than one)")
    continue()
  endif()
  string(REGEX REPLACE ": .*" "" package "${owner}")
  query(fields dpkg-query -W -f=\${Package}\t\${Version}\t\${source:Package}\t\${source:Version}\t\${Built-Using} ${package})
  string(REPLACE "\t" ";" fields "${fields}")
  list(GET fields 0 name)
  list(GET fields 1 version)
  list(GET fields 2 source)
  list(GET fields 3 source_version)
  list(LENGTH fields count)
  set(built_from "")
  if(count GREATER 4)
    list(GET fields 4 built_from)
  endif()
  set(pkg_${name}_version "${version}")
  set(pkg_${name}_source "${source}")
  set(pkg_${name}_source_version "${source_version}")
  set(pkg_${name}_built_from "${built_from}")
  set(file_${file}_package "${name}")
  get_filename_component(base "${file}" NAME)
  set(found OFF)
  foreach(row RANGE 1 ${rows})
    if(row_${row}_source STREQUAL source AND base IN_LIST row_${row}_names)
      list(APPEND row_${row}_files "${file}")
      list(APPEND packages "${name}")
      set(found ON)
      break()
    endif()
  endforeach()
  if(NOT found)
    list(APPEND uncovered "${file} (package ${name} ${version}, source ${source} ${source_version})")
  endif()
endforeach()
if(uncovered)
  list(JOIN uncovered "\n  " uncovered)
  message(FATAL_ERROR "The link of ${PROGRAM} took in files that no notice covers:\n  "
                      "${uncovered}\nAdd a row for each to ${TABLE} once its licence allows "
                      "shipping it and its Debian copyright file says all that the licence "
                      "asks to give (README.md, Packages).")
endif()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(sources)
foreach(package IN LISTS packages)
  list(APPEND sources "${pkg_${package}_source}")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(text "Kestrova ${VERSION}: the libraries in ${PROGRAM}, and their notices

${PROGRAM} is linked statically. Besides Kestrova's own code, under the MIT
licence that comes beside this file, it holds code of the libraries below,
each under its own licence. This list is made from the link of the program itself:
every archive and object file the linker took in from outside Kestrova, the
Debian package that provides it and that package's source package.

LIBRARIES
")
set(comment "")
foreach(row RANGE 1 ${rows})
  if(NOT row_${row}_files)
    continue()
  endif()
  list(GET row_${row}_files 0 first)
  set(package ${file_${first}_package})
  string(APPEND text "\n${row_${row}_library}\n"
                     "  Source:  ${pkg_${package}_source} ${pkg_${package}_source_version}\n"
                     "  Licence: ${row_${row}_licence}\n")
  string(APPEND comment " ${row_${row}_library} (${pkg_${package}_source} "
                        "${pkg_${package}_source_version}): ${row_${row}_licence}\n")
  foreach(file IN LISTS row_${row}_files)
    set(package ${file_${file}_package})
    string(APPEND text "  File:    ${file} (${package} ${pkg_${package}_version})\n")
  endforeach()
endforeach()

string(APPEND text "
SOURCES

The exact sources of these libraries are Debian's source packages:

")
set(built_using)
foreach(source IN LISTS sources)
  foreach(package IN LISTS packages)
    if(pkg_${package}_source STREQUAL source)
      set(version ${pkg_${package}_source_version})
      set(built_from ${pkg_${package}_built_from})
    endif()
  endforeach()
  string(APPEND text "  ${source} ${version}\n")
  if(built_from)
    string(APPEND text "    (whose packages were built from: ${built_from})\n")
  endif()
  list(APPEND built_using "${source} (= ${version})")
endforeach()
string(APPEND text "
Each is in Debian's archive, or at https://snapshot.debian.org/ by its name
and version; on Debian, \"apt-get source NAME=VERSION\" fetches it.
Kestrova's own source, from which the program is built and can be linked
again with a changed library, is at ${HOMEPAGE}
(version ${VERSION}); its README.md says how to build it.

NOTICES AND LICENCE TEXTS

For each source package, its Debian copyright file follows whole. Where it
points to a licence in /usr/share/common-licenses/ instead of quoting it,
that licence's full text follows after all of them.
")

# Copyright files of one source package's packages are the same file as a
# rule; each different one is given.
set(licences)
set(given)
foreach(source IN LISTS sources)
  foreach(package IN LISTS packages)
    if(NOT pkg_${package}_source STREQUAL source)
      continue()
    endif()
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
      message(FATAL_ERROR "${package} has no ${copyright}")
    endif()
    file(SHA256 ${copyright} hash)
    if(hash IN_LIST given)
      continue()
    endif()
    list(APPEND given ${hash})
    file(READ ${copyright} content)
    string(REGEX REPLACE "\n+$" "" content "${content}\n")
    string(APPEND content "\n")
    string(APPEND text "\n\n==== ${source} ${pkg_${package}_source_version}: ${copyright}\n\n"
                       "${content}")
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9._+-]*[A-Za-z0-9_+-]" named
           "${content}")
    list(APPEND licences ${named})
  endforeach()
endforeach()
# One text for the names that are the same file (GPL is GPL-3).
set(texts)
foreach(licence IN LISTS licences)
  if(NOT EXISTS ${licence})
    message(FATAL_ERROR "A copyright file names ${licence}, which is not installed")
  endif()
  file(REAL_PATH ${licence} real)
  if(NOT real IN_LIST texts)
    list(APPEND texts ${real})
    list(APPEND names_${real} ${real})
  endif()
  list(APPEND names_${real} ${licence})
endforeach()
foreach(real IN LISTS texts)
  list(REMOVE_DUPLICATES names_${real})
  list(SORT names_${real})
  list(JOIN names_${real} ", " names)
  file(READ ${real} content)
  string(REGEX REPLACE "\n+$" "" content "${content}\n")
  string(APPEND content "\n")
  string(APPEND text "\n\n==== ${names}\n\n${content}")
endforeach()

string(REPLACE "@semicolon@" ";" text "${text}")
string(REPLACE "@semicolon@" ";" comment "${comment}")
set(lf_text "${text}")
if(CRLF)
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
# Replaced only when changed, so that the packages are not made again.
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

if(DEFINED DEB_DIR)
  list(JOIN built_using ", " built_using)
  file(WRITE ${DEB_DIR}/built-using "${built_using}\n")
  file(READ ${DEB_DIR}/copyright.in copyright)
  string(REPLACE "@THIRD_PARTY@" "${comment}" copyright "${copyright}")
  file(WRITE ${DEB_DIR}/copyright "${copyright}")
  file(WRITE ${DEB_DIR}/THIRD-PARTY-NOTICES "${lf_text}")
  execute_process(COMMAND ${GZIP} -9nf ${DEB_DIR}/THIRD-PARTY-NOTICES COMMAND_ERROR_IS_FATAL ANY)
endif()
