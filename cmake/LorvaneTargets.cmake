# One static library per source folder and one GoogleTest program per library.
#
#   lorvane_library(<folder> [STANDALONE] [DEPS targets...] [PRIVATE_DEPS targets...])
#     builds every .cpp below src/<folder>/ into lorvane_<folder>. Headers are
#     included as "<folder>/unit.h" from src/. STANDALONE: the layering check
#     covers it, but lorvane_link_all_libraries leaves it out (the web engine
#     library, which only the program and its own tests load).
#
#   lorvane_test_program(<folder> [OWN_MAIN] [SERIAL] [TIMEOUT seconds] [COST n] [DEPS targets...] [ENV VAR=value...])
#     builds every .cpp below tests/<folder>/ into lorvane_<folder>_tests and
#     registers each test case with ctest. OWN_MAIN: the folder supplies main()
#     (for example to create a QCoreApplication first; it joins the named
#     threads after the last test, see tests/main/named_threads_joined.h). TIMEOUT: the limit of
#     each test case (300 s when not given). SERIAL: each case runs alone,
#     never beside another test. COST: ctest's start order without measured
#     times (higher first).

# Every target made after this file (libraries, test programs, the tools and
# the benchmarks) compiles its sources in unity batches: a batch is one
# compilation of LORVANE_UNITY_BATCH .cpp files. A file-local name must
# therefore be unique within its library or test program.
option(LORVANE_UNITY "Compile the sources of each target in unity batches" ON)
set(LORVANE_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
set(CMAKE_UNITY_BUILD ${LORVANE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${LORVANE_UNITY_BATCH})
# GCC takes every file of a batch for a header and warns about a class of a
# .cpp whose member's type is that file's own anonymous-namespace type; in a
# unity batch that is still one file's private business.
if(LORVANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(lorvane_options INTERFACE -Wno-subobject-linkage)
endif()

# Precompiled headers: the standard headers most files include, GoogleTest in
# the test programs and QtWidgets in the Qt targets. Only headers that change
# with the toolchain belong here, so an edit of the project's own headers
# never rebuilds a precompiled header.
option(LORVANE_PCH "Precompile the headers most files of a target include" ON)
set(LORVANE_PCH_STANDARD
    <algorithm> <array> <chrono> <cstddef> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <set> <span> <string> <string_view> <unordered_map> <utility> <vector>)

#   lorvane_precompile(<target> [GTEST] [QT] [SHARED])
# SHARED: the libraries and test programs share one precompiled header per kind
# (see below); the few other programs keep their own.
function(lorvane_precompile target)
  cmake_parse_arguments(ARG "GTEST;QT;SHARED" "" "" ${ARGN})
  if(NOT LORVANE_PCH)
    return()
  endif()
  set(headers ${LORVANE_PCH_STANDARD})
  set(kind "pch")
  if(ARG_GTEST)
    list(APPEND headers <gtest/gtest.h>)
    string(APPEND kind "_gtest")
  endif()
  if(ARG_QT)
    list(APPEND headers <QtWidgets>)
    string(APPEND kind "_qt")
  endif()
  # One precompiled header per kind and optimisation level: the first target
  # of a kind makes it, every later one reuses it (the headers and the flags
  # that shape them are the same, and -Winvalid-pch with -Werror fails the build
  # if they ever are not).
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options AND "$<$<CONFIG:Release,RelWithDebInfo>:-O1>" IN_LIST options)
    string(APPEND kind "_o1")
  endif()
  get_property(host GLOBAL PROPERTY LORVANE_PCH_HOST_${kind})
  if(NOT ARG_SHARED)
    target_precompile_headers(${target} PRIVATE ${headers})
  elseif(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY LORVANE_PCH_HOST_${kind} ${target})
  endif()
  # clang stamps a precompiled header with its time unless told not to, and
  # ccache cannot reuse a stamped one.
  target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()

# Test code optimises less than the libraries it tests: a test program's
# own code is mostly assertions and set-up, and -O1 compiles it about a third
# faster than -O2 (its code generation is most of its build), while the
# libraries, the application and the benchmarks keep -O2. Applied to the test
# programs, their support library and the test tool; the option comes after
# the build type's flags, so it wins.
function(lorvane_test_code target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo>:-O1>")
endfunction()

set(LORVANE_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/src")
set(LORVANE_ASSETS_DIR "${PROJECT_SOURCE_DIR}/assets")

# A program finds its shipped files in "assets" beside its executable (the
# package assets folder). In the build tree that is a symbolic link to the
# source tree's assets/, one per output folder: the custom command runs only
# when the link is missing, and edits to assets/ need no rebuild. Every
# program target calls this.
function(lorvane_ship_assets target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  string(MD5 key "${dir}")
  set(link_target lorvane_assets_${key})
  if(NOT TARGET ${link_target})
    add_custom_command(OUTPUT "${dir}/assets"
      COMMAND "${CMAKE_COMMAND}" -E create_symlink "${LORVANE_ASSETS_DIR}" "${dir}/assets"
      COMMENT "Linking assets/ into ${dir}")
    add_custom_target(${link_target} DEPENDS "${dir}/assets")
  endif()
  add_dependencies(${target} ${link_target})
endfunction()

function(lorvane_library folder)
  cmake_parse_arguments(ARG "STANDALONE" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  # Headers are listed too, so that AUTOMOC sees a new Q_OBJECT header in an
  # existing build folder as soon as the glob picks it up.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${LORVANE_SOURCE_ROOT}/${folder}/*.cpp"
       "${LORVANE_SOURCE_ROOT}/${folder}/*.h")
  add_library(lorvane_${name} STATIC ${sources})
  target_include_directories(lorvane_${name} PUBLIC "${LORVANE_SOURCE_ROOT}")
  target_link_libraries(lorvane_${name} PUBLIC ${ARG_DEPS} PRIVATE lorvane_options ${ARG_PRIVATE_DEPS})
  if("Qt6::Widgets" IN_LIST ARG_DEPS OR "lorvane_ui" IN_LIST ARG_DEPS)
    lorvane_precompile(lorvane_${name} QT SHARED)
  else()
    lorvane_precompile(lorvane_${name} SHARED)
  endif()
  set_property(GLOBAL APPEND PROPERTY LORVANE_LIBRARIES lorvane_${name})
  if(NOT ARG_STANDALONE)
    set_property(GLOBAL APPEND PROPERTY LORVANE_SHARED_LIBRARIES lorvane_${name})
  endif()
endfunction()

# Every library made so far but the standalone ones, for the programs that
# reach into all of them (the test tool and the benchmarks).
function(lorvane_link_all_libraries target)
  get_property(libraries GLOBAL PROPERTY LORVANE_SHARED_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libraries})
endfunction()

function(lorvane_test_program folder)
  cmake_parse_arguments(ARG "OWN_MAIN;SERIAL" "TIMEOUT;COST" "DEPS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Sanitizer builds run several times slower (the crash tests' many runs
  # most of all).
  if(LORVANE_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
  set(target lorvane_${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} lorvane_test_support GTest::gmock lorvane_options)
  lorvane_test_code(${target})
  # A program that can start named threads ends as the application does: its
  # main joins them after the last test (tests/main); the others take
  # GoogleTest's own main.
  if(NOT ARG_OWN_MAIN)
    set(reach "")
    foreach(dep IN LISTS ARG_DEPS)
      if(TARGET ${dep})
        _lorvane_link_closure(${dep} dep_reach)
        list(APPEND reach ${dep_reach})
      endif()
    endforeach()
    if("lorvane_runtime" IN_LIST reach)
      set(main_source "${PROJECT_SOURCE_DIR}/tests/main/named_threads_main.cpp")
      target_sources(${target} PRIVATE "${main_source}")
      # Compiled on its own, so the program's unity batches stay as they were.
      set_source_files_properties("${main_source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      target_link_libraries(${target} PRIVATE GTest::gtest)
    else()
      target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
  endif()
  # GCC 12 inlines the tests' string building more deeply across a batch and
  # then reports false out-of-bounds copies and overflows inside std::string
  # (the family of GCC bug 105329, see -Wrestrict in LorvaneOptions.cmake).
  if(LORVANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  # The ui tests share the Qt libraries' precompiled header kind, the Qt-free
  # programs one of their own; a program on other Qt modules compiles with
  # Qt's -fPIC and other definitions, so it keeps its own.
  set(on_qt FALSE)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^Qt6::" OR dep STREQUAL "lorvane_web")
      set(on_qt TRUE)
    endif()
  endforeach()
  if("lorvane_ui" IN_LIST ARG_DEPS)
    lorvane_precompile(${target} GTEST QT SHARED)
  elseif(on_qt)
    lorvane_precompile(${target} GTEST)
  else()
    lorvane_precompile(${target} GTEST SHARED)
  endif()
  if(TARGET lorvane-test-tool)
    add_dependencies(${target} lorvane-test-tool)
  endif()
  lorvane_ship_assets(${target})
  # COST: where ctest has no measured times yet (a fresh build folder), the
  # programs with the longest cases start first.
  set(cost 0)
  if(ARG_COST)
    set(cost ${ARG_COST})
  endif()
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # The properties go as name/value pairs: an empty ENVIRONMENT value would
  # vanish from the list and shift every name after it onto a value.
  set(properties TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial} COST ${cost})
  if(ARG_ENV)
    list(APPEND properties ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# Qt's test library hands every target that links it the target's own build
# and source folders as compile definitions, for QFINDTESTDATA and QTEST_MAIN.
# Our programs use neither (they find their data through tests/support), and
# absolute folders in the compile commands would keep a second clone from
# reusing the compiler cache. Call after find_package(Qt6 ... Test) in each
# folder that links Qt6::Test.
function(lorvane_qt_test_without_folders)
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
endfunction()
