# One function declares every library of the tree: a folder is one static library named
# after the folder ("runtime/allocator" -> runtime_allocator), with an explicit source
# list, its dependencies and the tests that sit beside it in tests/.
#
#   plenx_library(
#     SOURCES   a.cpp b.cpp            # the library's own sources (headers may be listed too)
#     DEPS      runtime_threads ...    # libraries whose headers the public headers use
#     PRIVATE_DEPS ...                 # libraries only the sources use
#     TESTS     tests/FooTests.cpp     # one test executable test_<library>
#     TEST_DEPS ...                    # extra libraries for the tests only
#     TEST_LABELS ...)                 # CTest labels of the discovered tests
#
# The libraries of the foundation ring depend on each other in a cycle (the memory manager
# logs, logging allocates); CMake accepts cycles between static libraries and repeats them
# on the link line (six times: the cycle is wide enough that an object pulled in by a later
# pass can still need one of the first libraries). Every other library keeps to its layer
# without a cycle, so it appears once, after everything that uses it. The ring's folders are
# read from cmake/layers.txt: the layer marked "(ring)".
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/layers.txt plenx_layer_lines)
set(PLENX_RING_FOLDERS)
set(plenx_in_ring FALSE)
foreach(line IN LISTS plenx_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^\\[[0-9]+\\]")
    if(line MATCHES "\\(ring\\)$")
      set(plenx_in_ring TRUE)
    else()
      set(plenx_in_ring FALSE)
    endif()
  elseif(plenx_in_ring)
    list(APPEND PLENX_RING_FOLDERS ${line})
  endif()
endforeach()

# Sanitizer reports that no engine code is at fault for (the desktop libraries' caches
# kept until exit, and their locks and races inside their own uninstrumented code) are
# suppressed in every executable of a sanitizer build: the lists are compiled in as the
# sanitizer's default suppressions, so they hold for the tests and for the player
# processes they start with an environment of their own, without any variable set. Each
# entry's reason is in its list: cmake/LeakSuppressions.txt, cmake/ThreadSuppressions.txt.
set(PLENX_SUPPRESSIONS_SOURCE "")
function(plenx_suppressions list hook)
  set(file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${list}.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} plenx_suppressions)
  set(source ${PROJECT_BINARY_DIR}/generated/${list}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT
       "// Generated from cmake/${list}.txt.\nextern \"C\" const char* ${hook}()\n{\n    return R\"plenx(@plenx_suppressions@)plenx\";\n}\n"
       @ONLY)
  set(PLENX_SUPPRESSIONS_SOURCE ${source} PARENT_SCOPE)
endfunction()
if("address" IN_LIST PLENX_SANITIZE)
  plenx_suppressions(LeakSuppressions __lsan_default_suppressions)
  # The OpenGL drivers stay loaded to the end, so that the leak check still sees their
  # globals (cmake/KeepDriversLoaded.cpp says why).
  list(APPEND PLENX_SUPPRESSIONS_SOURCE ${CMAKE_CURRENT_LIST_DIR}/KeepDriversLoaded.cpp)
elseif("thread" IN_LIST PLENX_SANITIZE)
  plenx_suppressions(ThreadSuppressions __tsan_default_suppressions)
endif()

function(plenx_target_name out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Compiler settings of one engine target; nothing is set globally.
function(plenx_target_flags target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>
    $<$<COMPILE_LANGUAGE:C>:-Wall>
    -mcx16 -fno-fast-math)
  if(PLENX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(PLENX_SANITIZE)
    string(REPLACE ";" "," sanitizers "${PLENX_SANITIZE}")
    target_compile_options(${target} PUBLIC -fsanitize=${sanitizers} -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=${sanitizers})
  endif()
  # Under the fuzz preset every target carries the fuzzer's coverage counters, so the
  # read code of every library (the classes' own transfers included) gives feedback.
  # Undefined behaviour stops the run there, so the fuzzer keeps the input that caused it.
  if(PLENX_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined)
  endif()
endfunction()

function(plenx_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS;TESTS;TEST_DEPS;TEST_LABELS;DEFINES" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_NAME)
    set(name ${ARG_NAME})
  else()
    plenx_target_name(name ${folder})
  endif()

  if(NOT ARG_SOURCES)
    # A folder whose sources are not written yet: a header-only placeholder.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  plenx_target_flags(${name})
  if(ARG_DEFINES)
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  if(folder IN_LIST PLENX_RING_FOLDERS)
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 6)
  endif()

  if(PLENX_BUILD_TESTS AND ARG_TESTS)
    plenx_test(NAME test_${name} SOURCES ${ARG_TESTS} DEPS ${name} ${ARG_TEST_DEPS} LABELS ${ARG_TEST_LABELS})
  endif()
endfunction()

# A GoogleTest executable whose tests CTest discovers when it runs them (not at build
# time, so building stays cheap). The shared test main captures the engine's log.
function(plenx_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${PLENX_SUPPRESSIONS_SOURCE})
  plenx_target_flags(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} runtime_testing GTest::gtest GTest::gmock)
  set_target_properties(${ARG_NAME} PROPERTIES ENABLE_EXPORTS ON)
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ${properties})
endfunction()

# An executable of the engine (tools, the player); exports its symbols so that the
# process-wide allocation operators serve every library loaded into it.
function(plenx_executable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${PLENX_SUPPRESSIONS_SOURCE})
  plenx_target_flags(${ARG_NAME})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  set_target_properties(${ARG_NAME} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# A libFuzzer target (the fuzz preset): the engine's entry for one kind of untrusted input
# behind LLVMFuzzerTestOneInput.
function(plenx_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  plenx_executable(NAME ${ARG_NAME} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} runtime_bootstrap)
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

# A Google Benchmark executable under bench/.
function(plenx_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  plenx_target_flags(${ARG_NAME})
  # Every benchmark starts the runtime layer.
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} runtime_bootstrap benchmark::benchmark)
  set_target_properties(${ARG_NAME} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
