if(NOT VELMORIA_TESTS)
  return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Small libretro cores of our own: tests/fixtures/cores/<name>.c(pp) -> <name>_libretro.so
set(VELMORIA_TEST_CORE_DIR ${CMAKE_BINARY_DIR}/test-cores)
file(GLOB TEST_CORE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/cores/*.c ${CMAKE_SOURCE_DIR}/tests/fixtures/cores/*.cpp)
set(VELMORIA_TEST_CORES)
foreach(src ${TEST_CORE_FILES})
  get_filename_component(name ${src} NAME_WE)
  add_library(testcore_${name} MODULE ${src})
  target_include_directories(testcore_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(testcore_${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}_libretro"
    LIBRARY_OUTPUT_DIRECTORY ${VELMORIA_TEST_CORE_DIR})
  list(APPEND VELMORIA_TEST_CORES testcore_${name})
endforeach()
include(cmake/TestCores.cmake)

# Shared helpers for tests (temporary folders, the local HTTP server, fixtures).
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/fixtures/*.cpp)
add_library(velmoria_test_support STATIC ${TEST_SUPPORT_SOURCES})
target_include_directories(velmoria_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
find_package(X11 REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(velmoria_test_support PUBLIC velmoria_base GTest::gtest GTest::gmock OpenSSL::SSL X11::X11
  PkgConfig::HTTPLIB)
target_compile_definitions(velmoria_test_support PUBLIC
  VELMORIA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VELMORIA_BINARY_DIR="${CMAKE_BINARY_DIR}"
  VELMORIA_TEST_CORE_DIR="${VELMORIA_TEST_CORE_DIR}"
  VELMORIA_BINARY="$<TARGET_FILE:velmoria>"
  VELMORIA_DEBIAN_CORE_DIR="/usr/lib/x86_64-linux-gnu/libretro")

# Every tests/<area>/*_test.cpp is one test program. The file name's suffix gives
# the label: *_core_test, *_gl_test, *_ui_test, *_e2e_test; anything else is unit.
# The area gives the lowest library it links.
file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
# The AppImage's tests run images of the plain build only (cmake/AppImage.cmake).
if(VELMORIA_SANITIZE)
  list(FILTER TEST_SOURCES EXCLUDE REGEX "/tests/appimage/")
endif()
set(VELMORIA_FOCUS_TESTS play_window_gl_test classify_e2e_test quick_click_e2e_test keyboard_e2e_test
    accessibility_e2e_test play_e2e_test screen_reader_e2e_test)
foreach(src ${TEST_SOURCES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
  get_filename_component(area ${rel} DIRECTORY)
  get_filename_component(name ${src} NAME_WE)
  string(REPLACE "/" "_" area_id "${area}")
  if(area_id STREQUAL "")
    set(target test_${name})
    set(prefix "${name}.")
  else()
    set(target test_${area_id}_${name})
    set(prefix "${area_id}/${name}.")
  endif()
  if(area MATCHES "^(ui|app)")
    set(lib velmoria_ui)
  elseif(area MATCHES "^(libretro|core|audio|input)$" OR name MATCHES "^(battery|save_states)")
    set(lib velmoria_runtime)
  else()
    set(lib velmoria_base)
  endif()
  if(name MATCHES "_core_test$")
    set(label core)
  elseif(name MATCHES "_gl_test$")
    set(label gl)
  elseif(name MATCHES "_ui_test$")
    set(label ui)
  elseif(name MATCHES "_e2e_test$")
    set(label e2e)
  else()
    set(label unit)
  endif()
  if(label STREQUAL "gl" OR label STREQUAL "ui" OR label STREQUAL "e2e")
    set(lib velmoria_ui)
  elseif(label STREQUAL "core" AND lib STREQUAL "velmoria_base")
    set(lib velmoria_runtime)
  endif()
  # Programs named debian_* run Debian's cores, which leak on unload (and SDL with them) and
  # delete some objects with another size than they were made with (desmume); that code is
  # not ours.
  # Appended, so the options the Makefile passes (alloc_dealloc_mismatch) still reach the tests.
  set(asan_options "detect_leaks=1")
  if(name MATCHES "^debian_")
    set(asan_options "detect_leaks=0:new_delete_type_mismatch=0")
  endif()
  # Tests share one X display; a program that reads held keys through keyboard focus, or clicks
  # into its window, runs alone: another test's window taking the focus clears its keys, and
  # one lying over it takes the click.
  set(serial FALSE)
  if(name IN_LIST VELMORIA_FOCUS_TESTS)
    set(serial TRUE)
  endif()
  # The AppImage's tests run the images packed by the fixture of cmake/AppImage.cmake.
  set(fixture "")
  if(area STREQUAL "appimage")
    set(fixture FIXTURES_REQUIRED appimage_images)
  endif()
  add_executable(${target} ${src})
  target_link_libraries(${target} PRIVATE ${lib} velmoria_test_support GTest::gtest_main GTest::gmock)
  add_dependencies(${target} velmoria ${VELMORIA_TEST_CORES})
  gtest_discover_tests(${target}
    TEST_PREFIX "${prefix}"
    PROPERTIES LABELS ${label} ENVIRONMENT "SDL_AUDIODRIVER=dummy"
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::${asan_options}"
      RUN_SERIAL ${serial} ${fixture}
    DISCOVERY_TIMEOUT 60)
endforeach()

# The include structure: no header of a higher layer, no folders or files including each other in a loop.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-includes ${CMAKE_BINARY_DIR}/layers.txt ${CMAKE_SOURCE_DIR}/src)
set_tests_properties(include_check PROPERTIES LABELS unit)

# Benchmarks: bench/*.cpp, each its own program.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${BENCH_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    # The library panel's bench draws headless ImGui frames; the idle one runs the window.
    set(lib velmoria_runtime)
    if(name STREQUAL "library_panel" OR name STREQUAL "idle_frames")
      set(lib velmoria_ui)
    endif()
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE ${lib} velmoria_test_support benchmark::benchmark)
  endforeach()
endif()

# Tools of the project (mirror maker, release tool): tools/*.cpp.
file(GLOB TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
foreach(src ${TOOL_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE velmoria_base)
endforeach()
