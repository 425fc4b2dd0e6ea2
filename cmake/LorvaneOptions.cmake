# Compiler warnings, ccache and sanitizers shared by every target.

# Warnings are errors in every build, a developer's as CI's: the compile
# commands stay the same, so the compiler cache one fills serves the other.
option(LORVANE_WERROR "Treat warnings as errors" ON)
set(LORVANE_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
option(LORVANE_FUZZ "Build the fuzz targets of fuzz/ (clang only; Qt-free libraries only)" OFF)

# ccache sees every path below the source root relative to the build folder
# and ignores the folder it runs in, so two clones of one commit (a
# developer's tree and a CI checkout, each with its build/ inside) share their
# cache entries. Precompiled headers need the sloppiness: their header times
# differ from clone to clone, their contents do not.
#
# A unity batch includes its sources by their absolute paths, so __FILE__
# (every GoogleTest TEST records it) would carry the clone's folder into the
# preprocessed text ccache hashes: every clone would compile its test programs
# afresh. The source root is mapped away from __FILE__ (it reads
# "tests/base/x_test.cpp" in every clone), and the mapping itself, which names
# the clone's folder, is left out of the hash: what it changes is already in
# the preprocessed text.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
find_program(LORVANE_CCACHE ccache)
find_program(LORVANE_ENV env)
if(LORVANE_CCACHE AND LORVANE_ENV)
  set(_lorvane_launcher "${LORVANE_ENV}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" CCACHE_NOHASHDIR=true
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      "CCACHE_IGNOREOPTIONS=-fmacro-prefix-map=*" "${LORVANE_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${_lorvane_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_lorvane_launcher})
endif()

# Fuzz builds optimise less: they compile faster and libFuzzer's coverage
# stays closer to the source.
if(LORVANE_FUZZ)
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG" CACHE STRING "Release flags" FORCE)
else()
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags" FORCE)
endif()

add_library(lorvane_options INTERFACE)
# Designated initializers leave fields at their defaults on purpose.
target_compile_options(lorvane_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
# -pthread on every compile, not only where a package brings it: it defines
# _REENTRANT, which the shared precompiled headers (LorvaneTargets.cmake) must
# agree on.
target_compile_options(lorvane_options INTERFACE -pthread)
# GCC 12 reports false overlaps in inlined std::string copies (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(lorvane_options INTERFACE -Wno-restrict)
endif()
if(LORVANE_WERROR)
  target_compile_options(lorvane_options INTERFACE -Werror)
endif()

if(LORVANE_SANITIZE)
  string(REPLACE "," ";" _lorvane_sanitizers "${LORVANE_SANITIZE}")
  foreach(_s IN LISTS _lorvane_sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "Unknown sanitizer '${_s}' in LORVANE_SANITIZE")
    endif()
  endforeach()
  # Line tables are all a report needs; full debug information (and the
  # variable tracking it brings at -O2) makes these builds far slower.
  add_compile_options(-fsanitize=${LORVANE_SANITIZE} -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=${LORVANE_SANITIZE})
  if(LORVANE_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Fuzz builds: every library is instrumented for libFuzzer's coverage and runs
# under AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz targets
# link libFuzzer itself (fuzz/CMakeLists.txt).
if(LORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LORVANE_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  if(LORVANE_SANITIZE)
    message(FATAL_ERROR "LORVANE_FUZZ brings its own sanitizers: leave LORVANE_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every program allocates through jemalloc. Reading and judging a history
# makes and drops many small values on two threads at once, and a value made
# on one thread is often freed on the other: there glibc's allocator spent
# about a third of the time (locks, consolidating its free lists), jemalloc's
# per-thread caches and arenas far less. Sanitizer and fuzz builds keep the
# sanitizers' own allocator; macOS keeps the system's.
option(LORVANE_JEMALLOC "Link every program with the jemalloc allocator" ON)
if(LORVANE_JEMALLOC AND NOT LORVANE_SANITIZE AND NOT LORVANE_FUZZ AND NOT APPLE)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(JEMALLOC IMPORTED_TARGET jemalloc)
  if(NOT JEMALLOC_FOUND)
    message(FATAL_ERROR "jemalloc not found: run scripts/install-deps (package libjemalloc-dev), "
                        "or configure with -DLORVANE_JEMALLOC=OFF")
  endif()
  target_link_libraries(lorvane_options INTERFACE PkgConfig::JEMALLOC)
  # Its settings, in every program (not in the libraries, whose archives
  # would leave an unreferenced file out).
  target_sources(lorvane_options INTERFACE
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_LIST_DIR}/jemalloc_settings.cpp>")
endif()
