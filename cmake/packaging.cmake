# What `cmake --install` puts where, and the packages CPack makes from the
# same rules. On Linux: the tool into bin and the texts into the
# documentation folder, for an install, the .tar.gz and the .deb. On Windows:
# the zip a player unpacks, one folder with kestrova.exe beside the texts,
# named .txt and with CR LF line ends so that any Windows editor opens them.

include(GNUInstallDirs)

set(kestrova_texts README.md LICENSE CHANGELOG.md)

if(WIN32)
  set(windows_texts)
  foreach(text IN LISTS kestrova_texts)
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
  install(FILES ${windows_texts} DESTINATION .)
else()
  install(TARGETS kestrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${kestrova_texts} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Name, version and description come from project().
set(CPACK_PACKAGE_VENDOR Pellimar)
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova asks for the name of a hotlap file saved by the racing simulator LFS, \
checks it and prints the file information and the car setup recorded in it: \
antiroll, suspension, dampers, tires, gears and final drive.")
set(CPACK_VERBATIM_VARIABLES ON)
# The packaged program is the one the tests ran; stripping would change it.
set(CPACK_STRIP_FILES OFF)
if(WIN32)
  # kestrova-VERSION-win64.zip, its files in a folder of the same name.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the Kestrova developers <kestrova@pellimar.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  # The tool is linked statically (KESTROVA_STATIC): it depends on nothing.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
include(CPack)
