# What `cmake --install` puts where, and the packages made from the same
# rules. On Linux: the tool into bin, its manual page, and the texts into the
# documentation folder, for an install and the .tar.gz; the .deb takes the
# tool and the page, with Debian's copyright and changelog files instead of
# the texts. On Windows: the zip a player unpacks, one folder with
# kestrova.exe beside the guide and the texts, named .txt and with CR LF line
# ends so that any Windows editor opens them; the .tar.gz has the guide as
# text too, as README.txt. Each of them holds the notices of the libraries
# linked into the program (cmake/notices.cmake).

# The fourth file of a release beside the packages, the source of its
# commit: git archive makes it (scripts/package_names.sh, which names it
# too); the notices and Debian's copyright name it as the program's source.
set(kestrova_source_archive ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz)

include(GNUInstallDirs)
# The notices need the gzip that the guide finds; the guide's text is made
# in the builds that write the notices.
option(KESTROVA_NOTICES "Write the notices of the libraries linked into the tool (needs dpkg)" OFF)
include(${CMAKE_CURRENT_LIST_DIR}/guide.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

if(WIN32)
  set(windows_texts ${kestrova_guide_text})
  foreach(text IN ITEMS LICENSE CHANGELOG.md)
    set(source ${PROJECT_SOURCE_DIR}/${text})
    get_filename_component(stem ${text} NAME_WE)
    set(target ${PROJECT_BINARY_DIR}/texts/${stem}.txt)
    file(READ ${source} content)
    # A checkout may already have CR LF line ends.
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    # Replaced only when changed, so that a new configure repackages nothing.
    # Compared as bytes: file(READ) would drop the CR of each CR LF.
    file(WRITE ${target}.new "${content}")
    file(COPY_FILE ${target}.new ${target} ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    list(APPEND windows_texts ${target})
  endforeach()
  install(TARGETS kestrova RUNTIME DESTINATION .)
  install(FILES ${windows_texts} ${kestrova_notices} DESTINATION .)
else()
  install(TARGETS kestrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${kestrova_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The player's guide as text is the readme here; the developers' README
  # is in the source archive.
  install(FILES ${kestrova_guide_text} LICENSE CHANGELOG.md ${kestrova_notices}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()

# The packages are made by cmake/make_packages.cmake from the tree that
# CPack installs, not by CPack's own generators, whose archives carry the
# times, owners and order of the build machine's files: every build of one
# commit must give the same bytes. Name, version and description come from
# project().
set(CPACK_PACKAGE_VENDOR Pellimar)
set(CPACK_VERBATIM_VARIABLES ON)
# Stripped already, right after the link (cmake/hardening.cmake): the
# packaged program is the one the tests ran.
set(CPACK_STRIP_FILES OFF)
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/make_packages.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_KESTROVA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KESTROVA_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_KESTROVA_NOTICES ${kestrova_notices})
if(WIN32)
  # kestrova-VERSION-win64.zip, or -win32.zip from the 32-bit build, its
  # files in a folder of the same name.
  set(CPACK_KESTROVA_PACKAGES zip)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  find_program(KESTROVA_PYTHON NAMES python3 REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(CPACK_KESTROVA_PYTHON ${KESTROVA_PYTHON})
else()
  set(CPACK_KESTROVA_PACKAGES tgz deb)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_KESTROVA_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(CPACK_KESTROVA_MANDIR ${CMAKE_INSTALL_MANDIR})
endif()
include(CPack)
