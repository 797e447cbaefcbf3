# The version resource of kestrova.exe: product, company, description,
# version and copyright, shown among the file's properties on Windows. The
# test version_resource reads it back out of the built program.

if(NOT WIN32)
  return()
endif()

enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrova.rc.in ${PROJECT_BINARY_DIR}/kestrova.rc @ONLY)
target_sources(kestrova PRIVATE ${PROJECT_BINARY_DIR}/kestrova.rc)

if(NOT KESTROVA_TESTS)
  return()
endif()

# Debian's python3-pefile goes into the system's Python, which need not be
# the first python3 on the PATH.
set(pefile_python_doc "Python 3 with the module pefile (python3-pefile)")
set(KESTROVA_PEFILE_PYTHON "" CACHE FILEPATH "${pefile_python_doc}")
if(NOT KESTROVA_PEFILE_PYTHON)
  foreach(candidate python3 /usr/bin/python3)
    # A variable that is set already stops find_program from searching.
    unset(python_found)
    find_program(python_found ${candidate} NO_CACHE)
    if(python_found)
      execute_process(COMMAND ${python_found} -c "import pefile" RESULT_VARIABLE no_pefile
                      OUTPUT_QUIET ERROR_QUIET)
      if(no_pefile EQUAL 0)
        set(KESTROVA_PEFILE_PYTHON ${python_found} CACHE FILEPATH "${pefile_python_doc}" FORCE)
        break()
      endif()
    endif()
  endforeach()
endif()

if(KESTROVA_PEFILE_PYTHON)
  add_test(NAME version_resource
           COMMAND ${KESTROVA_PEFILE_PYTHON} ${PROJECT_SOURCE_DIR}/tests/check_version_resource.py
                   $<TARGET_FILE:kestrova> ${PROJECT_VERSION})
else()
  # A missing reader fails the test rather than skipping it unseen.
  add_test(NAME version_resource
           COMMAND ${CMAKE_COMMAND} -E echo "No python3 with the module pefile (python3-pefile)")
  set_tests_properties(version_resource PROPERTIES FAIL_REGULAR_EXPRESSION "pefile")
endif()
