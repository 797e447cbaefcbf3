# The protections of the shipped program, the debug information kept out of
# it, and the build paths kept out of both. The tool reads files that players
# pass around, so it gets what a distribution gives every program it ships.
#
# KESTROVA_HARDENING lists the protections by name; one left out builds the
# tool without it, which is how each one's cost is measured (bench/). The
# sanitizing and fuzzing builds take none: their instrumentation brings
# checks of its own and clashes with fortified calls.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

set(kestrova_all_protections pie relro noexecstack stack-protector fortify stack-clash cf-protection)
set(KESTROVA_HARDENING "${kestrova_all_protections}" CACHE STRING
    "Protections of the tool, of: ${kestrova_all_protections}")

# Paths inside the build (in debug information, and in __FILE__ of any
# assertion) are written relative to the source folder, so that two
# checkouts in different folders build the same bytes. The binary folder is
# named second: it lies inside the source folder in every preset, and the
# last map that matches wins.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")

function(kestrova_harden target)
  if(KESTROVA_SANITIZE OR KESTROVA_FUZZ)
    return()
  endif()
  set(protections ${KESTROVA_HARDENING})
  set(compile)
  set(link)
  if(stack-protector IN_LIST protections)
    # Named at the link too: there MinGW-w64's GCC adds its libssp, which
    # holds the guard, statically like the rest.
    list(APPEND compile -fstack-protector-strong)
    list(APPEND link -fstack-protector-strong)
  endif()
  if(fortify IN_LIST protections)
    # Level 3 sizes objects whose size is known only at run time; it needs
    # the compiler's __builtin_dynamic_object_size. Fortifying needs an
    # optimising build (glibc warns otherwise), and a level given already
    # (CXXFLAGS, a distribution's defaults) is replaced, not redefined.
    check_cxx_source_compiles("int main(int, char** argv) { return __builtin_dynamic_object_size(argv[0], 0) == 0; }"
                              KESTROVA_HAVE_DYNAMIC_OBJECT_SIZE)
    if(KESTROVA_HAVE_DYNAMIC_OBJECT_SIZE)
      set(level 3)
    else()
      set(level 2)
    endif()
    list(APPEND compile "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${level}>")
    if(WIN32)
      # MinGW-w64's fortified functions (__memcpy_chk ...) are GCC's libssp.
      list(APPEND link -lssp)
    endif()
  endif()
  if(NOT WIN32)
    # Windows probes every large stack frame already (___chkstk_ms), and
    # control-flow protection exists for x86 only; the s390x build goes
    # without it.
    if(stack-clash IN_LIST protections)
      check_cxx_compiler_flag(-fstack-clash-protection KESTROVA_HAVE_STACK_CLASH)
      if(KESTROVA_HAVE_STACK_CLASH)
        list(APPEND compile -fstack-clash-protection)
      endif()
    endif()
    if(cf-protection IN_LIST protections)
      check_cxx_compiler_flag(-fcf-protection KESTROVA_HAVE_CF_PROTECTION)
      if(KESTROVA_HAVE_CF_PROTECTION)
        list(APPEND compile -fcf-protection)
      endif()
    endif()
    if(relro IN_LIST protections)
      list(APPEND link -Wl,-z,relro -Wl,-z,now)
    endif()
    if(noexecstack IN_LIST protections)
      list(APPEND link -Wl,-z,noexecstack)
    endif()
  else()
    # On by default in the linker of Debian 12; written out so that an older
    # one cannot drop them: address space layout randomisation, with 64-bit
    # addresses in a 64-bit program, and data pages that cannot run. A
    # 32-bit program has no 64-bit addresses to spread (ld refuses
    # --high-entropy-va there), and is not large-address-aware
    # (doc/releasing.md says why).
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      list(APPEND link -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
    else()
      list(APPEND link -Wl,--dynamicbase -Wl,--nxcompat -Wl,--disable-large-address-aware)
    endif()
  endif()
  target_compile_options(${target} PRIVATE ${compile})
  # PUBLIC: whatever links the static library needs its guard and checks too.
  target_link_options(${target} PUBLIC ${link})
endfunction()

# Whether the tool links as a static position-independent executable: the
# protection "pie" on Linux, where the C library supports it for the target.
function(kestrova_static_pie result)
  set(${result} OFF PARENT_SCOPE)
  if(WIN32 OR KESTROVA_SANITIZE OR KESTROVA_FUZZ OR NOT pie IN_LIST KESTROVA_HARDENING)
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" KESTROVA_HAVE_STATIC_PIE)
  set(${result} ${KESTROVA_HAVE_STATIC_PIE} PARENT_SCOPE)
endfunction()

# The debug information goes into TARGET.debug beside the program, and the
# program itself is stripped, right after the link: the tests, the packages
# and a debugger (through the link the program keeps to the file) then all
# see the bytes that are shipped.
#
# Not in a dynamic build (KESTROVA_STATIC=OFF), which is a distribution's:
# its packaging strips the program itself, into a debug package of its own,
# and keeps it whole when asked to (DEB_BUILD_OPTIONS=nostrip); a program
# stripped already leaves it nothing to do either. The default follows the
# linking, not the build type: every distribution links dynamically, each
# with its own build type (Debian's None, or none at all), and every package
# of the release is static, so its programs stay as they are.
if(KESTROVA_STATIC)
  set(kestrova_split_debug_default ON)
else()
  set(kestrova_split_debug_default OFF)
endif()
# The default is taken at the folder's first configure, like any option's:
# a folder configured again with another KESTROVA_STATIC keeps the value it
# has until it is given one (-D) or removed (-U KESTROVA_SPLIT_DEBUG,
# --fresh).
option(KESTROVA_SPLIT_DEBUG "Strip the tool, its debug information kept beside it (default: when linked statically)"
       ${kestrova_split_debug_default})
function(kestrova_split_debug target)
  if(NOT KESTROVA_SPLIT_DEBUG OR KESTROVA_SANITIZE OR KESTROVA_FUZZ)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "No objcopy for the target: set CMAKE_OBJCOPY or KESTROVA_SPLIT_DEBUG=OFF")
  endif()
  # The link names the file without its folder, so it holds no build path;
  # a debugger looks for it beside the program.
  # objcopy writes the time of day into a PE header unless SOURCE_DATE_EPOCH
  # says otherwise; zero, as the linker leaves it (--no-insert-timestamp).
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${objcopy} --strip-all --remove-section=.comment
            --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
