# Shared build settings and small functions every folder uses.

add_library(kivra_warnings INTERFACE)
target_compile_options(kivra_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(KIVRA_WERROR)
  target_compile_options(kivra_warnings INTERFACE -Werror)
endif()

if(KIVRA_SANITIZE AND KIVRA_TSAN)
  message(FATAL_ERROR "KIVRA_SANITIZE and KIVRA_TSAN cannot be combined")
endif()
if(KIVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12's flow analysis is confused by the sanitizer instrumentation and
    # reports false "maybe-uninitialized" warnings inside <regex> and
    # std::variant; the normal build keeps the warning. Clang has no such
    # option and stops on it with warnings as errors (the fuzz build).
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()
if(KIVRA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Test properties every test gets: under ThreadSanitizer, the reports that
# come from libraries built without it are suppressed (tests/tsan.supp names
# only such libraries, never our own code).
set(KIVRA_TEST_PROPERTIES)
if(KIVRA_TSAN)
  set(KIVRA_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
                            "TSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
endif()

# kivra_add_library(<target> [DEPS <libs...>])
# A static library of every .cpp/.c in the calling folder (recursively).
# The folder's parent (src/ or lib/) is the public include root, so code
# includes "game/Board.h" or "sgf/Sgf.h".
function(kivra_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  if(NOT srcs)
    # A folder still being started: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE kivra_warnings)
endfunction()

# kivra_add_test_dir(<target> [DEPS <libs...>] [XVFB])
# One GoogleTest executable of every *_test.cpp in the calling folder; its
# cases are registered with CTest one by one. XVFB runs them under a virtual
# X server (tests that open a window).
function(kivra_add_test_dir target)
  cmake_parse_arguments(ARG "XVFB" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} kivra_test_support GTest::gtest_main GTest::gmock kivra_warnings)
  if(ARG_XVFB)
    # CMake 3.25's gtest_discover_tests has no launcher option: it runs both
    # the discovery and every test through the target's emulator property.
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${KIVRA_XVFB_RUN}")
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    # One variable only: the discovery script splits a list of them apart.
    # The build folder is compiled into the test support (screenPath).
    PROPERTIES TIMEOUT 120 ENVIRONMENT "KIVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ${KIVRA_TEST_PROPERTIES}
    TEST_PREFIX "${target}.")
endfunction()

# kivra_add_bench(<target> <sources...> [DEPS <libs...>])
function(kivra_add_bench target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark kivra_warnings)
endfunction()
