# Run by CPack (generator External) with the tree it installed in
# CPACK_TEMPORARY_DIRECTORY: makes the packages of CPACK_KESTROVA_PACKAGES
# (tgz, deb; zip) from it so that two builds of one commit give the same
# bytes, wherever and whenever they run. Every file gets the time of the
# commit (SOURCE_DATE_EPOCH, as reproducible builds define it), owner root,
# fixed permissions, and a place in name order; compressors write no name or
# time of their own.

# The time of the commit the source is of. The source archive of a release
# carries it in cmake/commit_time, which git archive fills in
# (.gitattributes: export-subst); a checkout has only the placeholder there,
# and takes it from git. Neither is the clock: a tree with neither fails.
function(commit_time result)
  set(source ${CPACK_KESTROVA_SOURCE_DIR})
  string(CONCAT set_it "Build from a clone or from the release's source archive, or set "
                "SOURCE_DATE_EPOCH to the release's time in seconds since 1970.")
  set(stamp_file ${source}/cmake/commit_time)
  if(NOT EXISTS ${stamp_file})
    message(FATAL_ERROR "No commit time: ${stamp_file} is missing. ${set_it}")
  endif()
  file(STRINGS ${stamp_file} stamp LIMIT_COUNT 1)
  if(stamp MATCHES "^[0-9]+$")
    set(${result} ${stamp} PARENT_SCOPE)
    return()
  elseif(NOT stamp STREQUAL "$Format:%ct$")
    message(FATAL_ERROR "No commit time: ${stamp_file} holds \"${stamp}\", neither a time "
                        "nor git archive's placeholder. ${set_it}")
  endif()
  commit_time_of_git(epoch "${set_it}")
  set(${result} ${epoch} PARENT_SCOPE)
endfunction()

# The commit is this checkout's own: git looks for a repository in the
# folders above too, and a source unpacked inside another repository must
# not take that one's time. When git refuses, its own words say why (a
# checkout of another owner, say). No git at all is told apart: git gives
# no words then.
function(commit_time_of_git result set_it)
  set(source ${CPACK_KESTROVA_SOURCE_DIR})
  find_program(git git NO_CACHE NO_CMAKE_FIND_ROOT_PATH)
  if(NOT git)
    message(FATAL_ERROR "No commit time: cmake/commit_time is not filled in, and there is no git "
                        "on the PATH to take it from the repository of ${source}. ${set_it}")
  endif()
  execute_process(COMMAND ${git} -C ${source} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top ERROR_VARIABLE why RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT failed EQUAL 0)
    message(FATAL_ERROR "No commit time: cmake/commit_time is not filled in, and git takes "
                        "no repository of ${source}:\n${why}\n${set_it}")
  endif()
  file(REAL_PATH ${source} source_path)
  file(REAL_PATH ${top} top_path)
  if(NOT source_path STREQUAL top_path)
    message(FATAL_ERROR "No commit time: cmake/commit_time is not filled in, and ${source} is "
                        "no repository of its own but lies inside ${top}, whose commits are "
                        "not its. ${set_it}")
  endif()
  execute_process(COMMAND ${git} -C ${source} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch ERROR_VARIABLE why RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT failed EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No commit time: git log in ${source} gives none:\n${why}\n${set_it}")
  endif()
  set(${result} ${epoch} PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  commit_time(epoch)
endif()

function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The permissions and times of every file and folder of a tree.
function(settle tree)
  run(chmod -R u+rwX,go=rX,go-w ${tree})
  run(find ${tree} -exec touch -h -d @${epoch} {} +)
endfunction()

# Every package holds them, and the .deb's Built-Using comes with them.
if(NOT CPACK_KESTROVA_NOTICES)
  message(FATAL_ERROR "No notices of the libraries in the program: a build with "
                      "KESTROVA_NOTICES=ON makes them (the presets release and windows)")
endif()

set(staging ${CPACK_TEMPORARY_DIRECTORY})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/kestrova-packages)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(built)

if(tgz IN_LIST CPACK_KESTROVA_PACKAGES)
  set(top ${CPACK_PACKAGE_FILE_NAME})
  file(COPY ${staging}/ DESTINATION ${work}/tgz/${top})
  settle(${work}/tgz)
  set(package ${work}/${top}.tar.gz)
  execute_process(
    COMMAND tar --create --format=gnu --sort=name --mtime=@${epoch} --owner=0 --group=0
            --numeric-owner -C ${work}/tgz ${top}
    COMMAND gzip -9n
    OUTPUT_FILE ${package}
    COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND built ${package})
endif()

if(deb IN_LIST CPACK_KESTROVA_PACKAGES)
  set(root ${work}/deb)
  set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})
  file(COPY ${staging}/${CPACK_KESTROVA_BINDIR} DESTINATION ${root}/usr)
  file(COPY ${staging}/${CPACK_KESTROVA_MANDIR} DESTINATION ${root}/usr/share)
  # The notices compressed, as Debian keeps documentation; the copyright
  # file never is.
  file(COPY ${CPACK_KESTROVA_DEB_DIR}/copyright ${CPACK_KESTROVA_DEB_DIR}/changelog.gz
       ${CPACK_KESTROVA_DEB_DIR}/THIRD-PARTY-NOTICES.gz DESTINATION ${doc})
  file(MAKE_DIRECTORY ${root}/usr/share/lintian/overrides)
  file(COPY_FILE ${CPACK_KESTROVA_DEB_DIR}/lintian-overrides
       ${root}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME})
  # Installed-Size in KiB, counted file by file as dpkg counts it.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT files)
  set(kib 0)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(SIZE ${root}/${file} size)
    math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    file(MD5 ${root}/${file} md5)
    string(APPEND md5sums "${md5}  ${file}\n")
  endforeach()
  file(MAKE_DIRECTORY ${root}/DEBIAN)
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")
  file(READ ${CPACK_KESTROVA_DEB_DIR}/control.in control)
  string(REPLACE "@INSTALLED_SIZE@" "${kib}" control "${control}")
  # The source packages of the libraries in the program, as its link found
  # them (scripts/notices.py).
  file(STRINGS ${CPACK_KESTROVA_DEB_DIR}/built-using built_using)
  string(REPLACE "@BUILT_USING@" "${built_using}" control "${control}")
  file(WRITE ${root}/DEBIAN/control "${control}")
  settle(${root})
  set(package ${work}/${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${CPACK_KESTROVA_DEB_ARCH}.deb)
  # dpkg-deb puts the files in name order itself, and takes the times of the
  # ar members from SOURCE_DATE_EPOCH.
  run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
      dpkg-deb --root-owner-group -Zxz --build ${root} ${package})
  list(APPEND built ${package})
endif()

if(zip IN_LIST CPACK_KESTROVA_PACKAGES)
  set(top ${CPACK_PACKAGE_FILE_NAME})
  set(package ${work}/${top}.zip)
  run(${CPACK_KESTROVA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/make_zip.py ${package} ${epoch}
      ${staging} ${top})
  list(APPEND built ${package})
endif()

set(CPACK_EXTERNAL_BUILT_PACKAGES ${built})
