# Shared build settings: warnings for our own code, sanitizers, and helpers for tests.

# Every name a target links must be a target, so a library renamed or removed by mistake stops
# the configure step instead of becoming a "-lname" that only the linker trips over. The two
# system libraries without a target of their own come in through the targets below.
set(CMAKE_LINK_LIBRARIES_ONLY_TARGETS ON)
add_library(zi_system_dl INTERFACE)
target_link_libraries(zi_system_dl INTERFACE ${CMAKE_DL_LIBS})
add_library(zi_system_math INTERFACE)
target_link_libraries(zi_system_math INTERFACE m)
set_target_properties(zi_system_dl zi_system_math PROPERTIES LINK_LIBRARIES_ONLY_TARGETS OFF)

add_library(zi_warnings INTERFACE)
target_compile_options(zi_warnings INTERFACE -Wall -Wextra -Werror)
# GCC 12 reports impossible overlaps inside std::string concatenation once it inlines it in
# optimised builds (a known false positive of -Wrestrict); it says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zi_warnings INTERFACE -Wno-restrict)
endif()

# What is built names its sources relative to the project root (debug information, file names
# in checks and reports), so no library carries the path of the tree it was built in.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

if(ZI_SANITIZE AND ZI_TSAN)
  message(FATAL_ERROR "ZI_SANITIZE and ZI_TSAN cannot be combined")
endif()
if(ZI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZI_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Shared libraries must not leave symbols unresolved (sanitizer runtimes come from the program).
if(NOT ZI_SANITIZE AND NOT ZI_TSAN)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
endif()

# The folder the programs and tests find the project's data in (sensor_data, apps_data).
set(ZI_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

# The simulator module is built beside libzidlib.so (sim/CMakeLists.txt). Nothing compiled
# carries this path: the tests' environment names the module for the programs that link the
# device library statically.
set(ZI_SIM_MODULE_DIR ${CMAKE_BINARY_DIR}/devlib)
set(ZI_SIM_MODULE_PATH ${ZI_SIM_MODULE_DIR}/libzisim.so)
set(ZI_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZIUSB_SIM_MODULE=${ZI_SIM_MODULE_PATH}")

# Suites that run several threads against one another; they carry the label "threads" and run a
# second time in the ThreadSanitizer build of scripts/test, which builds only them.
set(ZI_THREAD_TEST_SUITES devlib_ops_tests sim_tests usbdrv_tests imaging_tests live_video_tests)

# zi_add_gtest(NAME SOURCES src... LIBS lib... [ENV VAR=VALUE...] [LABELS label...])
# One executable per test area; CTest runs it from the source tree so fixtures resolve.
function(zi_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        zi_warnings)
  target_compile_definitions(${name} PRIVATE ZI_SOURCE_DIR="${ZI_SOURCE_DIR}"
                             ZI_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       ENVIRONMENT "${ZI_TEST_ENVIRONMENT};${ARG_ENV}"
                       TIMEOUT 600)
  if(name IN_LIST ZI_THREAD_TEST_SUITES)
    list(APPEND ARG_LABELS threads)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# zi_add_comma_locale_run(TEST)
# Runs the program of an existing Qt test once more under a comma-decimal locale (installed by
# scripts/setup-deps): fields and texts must read and show numbers as under the C locale. The
# program checks that the locale took (tests/support/include/testsupport/qt_number_convention.h).
set(ZI_COMMA_LOCALE de_DE.UTF-8)
function(zi_add_comma_locale_run name)
  get_test_property(${name} WORKING_DIRECTORY folder)
  add_test(NAME ${name}_comma_locale COMMAND ${name})
  set_tests_properties(${name}_comma_locale PROPERTIES
                       ENVIRONMENT "${ZI_TEST_ENVIRONMENT};LC_ALL=${ZI_COMMA_LOCALE};ZI_EXPECT_COMMA_LOCALE=1"
                       TIMEOUT 600)
  if(folder)
    set_tests_properties(${name}_comma_locale PROPERTIES WORKING_DIRECTORY ${folder})
  endif()
endfunction()

# zi_add_bench(NAME SOURCES src... LIBS lib...)
function(zi_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark zi_warnings)
  target_compile_definitions(${name} PRIVATE ZI_SOURCE_DIR="${ZI_SOURCE_DIR}")
endfunction()
