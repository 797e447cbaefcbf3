# The notices of the libraries of others that the shipped program holds,
# linked in statically: written after each link of the tool from its linker
# map (cmake/make_notices.cmake), so that they name what the link took in,
# not what someone remembered to list. A file of the link that
# cmake/third_party_libraries.txt does not cover fails the build.
#
# Not made for the sanitizing and fuzzing builds, whose programs load the
# sanitizers' libraries and are never shipped, nor for the s390x build, a
# test of the byte order whose libraries are Debian's cross-built ones;
# their installs go without the notices. Making them needs dpkg.

set(kestrova_notices_default ON)
if(KESTROVA_SANITIZE OR KESTROVA_FUZZ OR (CMAKE_CROSSCOMPILING AND NOT WIN32))
  set(kestrova_notices_default OFF)
endif()
option(KESTROVA_NOTICES "Write the notices of the libraries linked into the tool (needs dpkg)"
       ${kestrova_notices_default})

set(KESTROVA_HOMEPAGE https://pellimar.invalid/kestrova)
set(kestrova_notices)
set(kestrova_notices_deb_dir ${PROJECT_BINARY_DIR}/debian)

if(KESTROVA_NOTICES)
  find_program(KESTROVA_DPKG_QUERY dpkg-query REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(map $<TARGET_FILE:kestrova>.map)
  target_link_options(kestrova PRIVATE -Wl,-Map=${map})
  set(table ${PROJECT_SOURCE_DIR}/cmake/third_party_libraries.txt)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make_notices.cmake)
  set(arguments -DMAP=${map} -DPROGRAM=$<TARGET_FILE_NAME:kestrova> -DTABLE=${table}
      -DBINARY_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DVERSION=${PROJECT_VERSION} -DHOMEPAGE=${KESTROVA_HOMEPAGE})
  if(WIN32)
    # For Notepad, as the zip's other texts.
    set(kestrova_notices ${PROJECT_BINARY_DIR}/texts/THIRD-PARTY-NOTICES.txt)
    set(outputs ${kestrova_notices})
    list(APPEND arguments -DOUT=${kestrova_notices} -DCRLF=ON)
  else()
    set(kestrova_notices ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES)
    set(deb ${kestrova_notices_deb_dir})
    set(outputs ${kestrova_notices} ${deb}/built-using ${deb}/copyright
        ${deb}/THIRD-PARTY-NOTICES.gz)
    list(APPEND arguments -DOUT=${kestrova_notices} -DDEB_DIR=${deb} -DGZIP=${KESTROVA_GZIP})
  endif()
  # The versions come from dpkg's database, which changes when a package is
  # upgraded although the link may not run again.
  set(dpkg_status)
  if(EXISTS /var/lib/dpkg/status)
    set(dpkg_status /var/lib/dpkg/status)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} ${arguments} -P ${script}
    DEPENDS kestrova ${table} ${script} ${dpkg_status}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Listing the libraries linked into kestrova${CMAKE_EXECUTABLE_SUFFIX}, with their notices"
    VERBATIM)
  add_custom_target(kestrova_notices ALL DEPENDS ${outputs})
endif()
