# The notices of the libraries of others that the shipped program holds:
# written after each link of the tool from its linker map by
# scripts/notices.py, so that they name what the link took in, not what
# someone remembered to list. A file of the link that
# cmake/third_party_libraries.txt does not cover fails the build.
#
# Only the builds that make packages need them (the presets release and
# windows turn them on); they need dpkg, which building and testing the
# tool do not.

# KESTROVA_NOTICES is an option of cmake/packaging.cmake, which the guide
# reads too.

set(kestrova_notices)
set(kestrova_notices_deb_dir ${PROJECT_BINARY_DIR}/debian)
set(kestrova_notices_script ${PROJECT_SOURCE_DIR}/scripts/notices.py)

if(KESTROVA_NOTICES OR (KESTROVA_TESTS AND NOT CMAKE_CROSSCOMPILING))
  find_program(KESTROVA_PYTHON NAMES python3 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
endif()

# The script's reading of a linker map, on a made-up one: no dpkg needed.
if(KESTROVA_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME notices_script
           COMMAND ${KESTROVA_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/notices_test.py)
endif()

if(KESTROVA_NOTICES)
  find_program(KESTROVA_DPKG_QUERY dpkg-query REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(map $<TARGET_FILE:kestrova>.map)
  # The link runs in the C locale, since ld writes the map's headings in the
  # build's language; its trace (-t -t: every file and member it took in, by
  # name alone) goes beside the map, and the script reads both.
  target_link_options(kestrova PRIVATE -Wl,-Map=${map} -Wl,-t,-t)
  set_property(TARGET kestrova PROPERTY CXX_LINKER_LAUNCHER
               ${KESTROVA_PYTHON} ${kestrova_notices_script} link)
  set(table ${PROJECT_SOURCE_DIR}/cmake/third_party_libraries.txt)
  set(templates)
  set(arguments write --map ${map} --program $<TARGET_FILE_NAME:kestrova> --table ${table}
      --binary-dir ${PROJECT_BINARY_DIR} --source-dir ${PROJECT_SOURCE_DIR}
      --version ${PROJECT_VERSION} --source-archive ${kestrova_source_archive}
      "--homepage=${KESTROVA_HOMEPAGE}"
      --dpkg-query ${KESTROVA_DPKG_QUERY})
  if(WIN32)
    # For Notepad, as the zip's other texts.
    set(kestrova_notices ${PROJECT_BINARY_DIR}/texts/THIRD-PARTY-NOTICES.txt)
    set(outputs ${kestrova_notices})
    list(APPEND arguments --out ${kestrova_notices} --crlf)
  else()
    set(kestrova_notices ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES)
    set(deb ${kestrova_notices_deb_dir})
    set(outputs ${kestrova_notices} ${deb}/built-using ${deb}/copyright
        ${deb}/THIRD-PARTY-NOTICES.gz)
    # The .deb's copyright is written from this, which a configure may
    # change while the link stays as it was.
    set(templates ${deb}/copyright.in)
    list(APPEND arguments --out ${kestrova_notices} --deb-dir ${deb} --gzip ${KESTROVA_GZIP})
  endif()
  # The versions come from dpkg's database, which changes when a package is
  # upgraded although the link may not run again.
  set(dpkg_status)
  if(EXISTS /var/lib/dpkg/status)
    set(dpkg_status /var/lib/dpkg/status)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${KESTROVA_PYTHON} ${kestrova_notices_script} ${arguments}
    DEPENDS kestrova ${table} ${kestrova_notices_script} ${dpkg_status} ${templates}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Listing the libraries linked into kestrova${CMAKE_EXECUTABLE_SUFFIX}, with their notices"
    VERBATIM)
  add_custom_target(kestrova_notices ALL DEPENDS ${outputs})
endif()
