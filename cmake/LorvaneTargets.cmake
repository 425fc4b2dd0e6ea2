# One static library per source folder and one GoogleTest program per library.
#
#   lorvane_library(<folder> [DEPS targets...] [PRIVATE_DEPS targets...])
#     builds every .cpp below src/<folder>/ into lorvane_<folder>. Headers are
#     included as "<folder>/unit.h" from src/.
#
#   lorvane_test_program(<folder> [OWN_MAIN] [TIMEOUT seconds] [DEPS targets...] [ENV VAR=value...])
#     builds every .cpp below tests/<folder>/ into lorvane_<folder>_tests and
#     registers each test case with ctest. OWN_MAIN: the folder supplies main()
#     (for example to create a QCoreApplication first). TIMEOUT: the limit of
#     each test case (300 s when not given).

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
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  # Headers are listed too, so that AUTOMOC sees a new Q_OBJECT header in an
  # existing build folder as soon as the glob picks it up.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${LORVANE_SOURCE_ROOT}/${folder}/*.cpp"
       "${LORVANE_SOURCE_ROOT}/${folder}/*.h")
  add_library(lorvane_${name} STATIC ${sources})
  target_include_directories(lorvane_${name} PUBLIC "${LORVANE_SOURCE_ROOT}")
  target_link_libraries(lorvane_${name} PUBLIC ${ARG_DEPS} PRIVATE lorvane_options ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY LORVANE_LIBRARIES lorvane_${name})
endfunction()

# Every library made so far, for the programs that reach into all of them (the
# test tool and the benchmarks).
function(lorvane_link_all_libraries target)
  get_property(libraries GLOBAL PROPERTY LORVANE_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libraries})
endfunction()

function(lorvane_test_program folder)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT" "DEPS;ENV" ${ARGN})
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
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(TARGET lorvane-test-tool)
    add_dependencies(${target} lorvane-test-tool)
  endif()
  lorvane_ship_assets(${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
