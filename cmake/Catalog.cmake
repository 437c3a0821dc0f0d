# The core mirror and the catalog built into the program. The mirror maker packs the core
# libraries found on this machine, and those it builds from the source archives of
# VELMORIA_CORE_SOURCES, into the build's core-mirror folder and writes the catalog
# that describes exactly what it packed; that text is linked into every program except the
# mirror maker itself (which links velmoria_base and so cannot depend on its own output).
set(VELMORIA_CORE_MIRROR_DIR ${CMAKE_BINARY_DIR}/core-mirror)
set(CORE_MIRROR_BASE "file://${VELMORIA_CORE_MIRROR_DIR}" CACHE STRING
    "Base address of the core mirror named by the built-in catalog")
set(CORE_LIBRARY_DIRS "/usr/lib/x86_64-linux-gnu/libretro" CACHE STRING
    "Folders (;-separated) whose core libraries the mirror maker packs")


# The source archives sit beside the checkout in the shared folder of a development
# machine; the fuzz build needs no cores and builds none.
set(core_sources_default "")
if(NOT VELMORIA_FUZZ AND EXISTS ${CMAKE_SOURCE_DIR}/../shared/cores-src/SOURCES.tsv)
  get_filename_component(core_sources_default ${CMAKE_SOURCE_DIR}/../shared/cores-src ABSOLUTE)
endif()
set(VELMORIA_CORE_SOURCES "${core_sources_default}" CACHE PATH
    "Folder of core source archives and their SOURCES.tsv, built for the core mirror (empty: none)")
# Finished core builds, keyed by archive digest, shared by every build tree of the user.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(core_cache_default "$ENV{XDG_CACHE_HOME}/velmoria/core-builds")
else()
  set(core_cache_default "$ENV{HOME}/.cache/velmoria/core-builds")
endif()
set(VELMORIA_CORE_BUILD_CACHE "${core_cache_default}" CACHE PATH "Cache of the cores built from source")
set(VELMORIA_CORE_JOBS "" CACHE STRING "Jobs the core builds share (empty: every processor)")
# Each library built from source, as "{core}.so", for the tests that play real cores.
set(VELMORIA_SOURCE_CORES_DIR "")
if(NOT VELMORIA_CORE_SOURCES STREQUAL "")
  set(VELMORIA_SOURCE_CORES_DIR ${CMAKE_BINARY_DIR}/source-cores)
endif()

if(NOT TARGET mirror_maker)
  add_executable(mirror_maker ${CMAKE_SOURCE_DIR}/tools/mirror_maker.cpp)
  target_link_libraries(mirror_maker PRIVATE velmoria_base)
endif()
target_sources(mirror_maker PRIVATE ${CMAKE_SOURCE_DIR}/tools/mirror/source_builds.cpp)
target_include_directories(mirror_maker PRIVATE ${CMAKE_SOURCE_DIR}/tools/mirror)

set(CORE_CATALOG_ROWS ${CMAKE_SOURCE_DIR}/assets/cores/catalog.in.json)
set(CORE_CATALOG_JSON ${CMAKE_BINARY_DIR}/generated/core_catalog.json)
set(CORE_LIBRARY_ARGS)
set(CORE_LIBRARY_FILES)
foreach(dir ${CORE_LIBRARY_DIRS})
  list(APPEND CORE_LIBRARY_ARGS --library-dir ${dir})
  file(GLOB libs ${dir}/*.so)
  list(APPEND CORE_LIBRARY_FILES ${libs})
endforeach()
set(CORE_SOURCE_ARGS)
set(CORE_SOURCE_FILES)
if(NOT VELMORIA_CORE_SOURCES STREQUAL "")
  if(NOT EXISTS ${VELMORIA_CORE_SOURCES}/SOURCES.tsv)
    message(FATAL_ERROR "VELMORIA_CORE_SOURCES: no SOURCES.tsv in ${VELMORIA_CORE_SOURCES}")
  endif()
  message(STATUS "Core mirror: building cores from ${VELMORIA_CORE_SOURCES}")
  list(APPEND CORE_SOURCE_ARGS --core-sources ${VELMORIA_CORE_SOURCES}
       --core-build-dir ${CMAKE_BINARY_DIR}/core-builds --core-cache ${VELMORIA_CORE_BUILD_CACHE}
       --source-cores-dir ${VELMORIA_SOURCE_CORES_DIR})
  if(NOT VELMORIA_CORE_JOBS STREQUAL "")
    list(APPEND CORE_SOURCE_ARGS --jobs ${VELMORIA_CORE_JOBS})
  endif()
  file(GLOB CORE_SOURCE_FILES ${VELMORIA_CORE_SOURCES}/*.tar.*)
  list(APPEND CORE_SOURCE_FILES ${VELMORIA_CORE_SOURCES}/SOURCES.tsv)
endif()
# USES_TERMINAL: the core builds take minutes, and their progress lines show as they come.
add_custom_command(OUTPUT ${CORE_CATALOG_JSON}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:mirror_maker>
          --rows ${CORE_CATALOG_ROWS} --mirror-dir ${VELMORIA_CORE_MIRROR_DIR}
          --catalog ${CORE_CATALOG_JSON} --mirror-base ${CORE_MIRROR_BASE} ${CORE_LIBRARY_ARGS}
          ${CORE_SOURCE_ARGS}
  DEPENDS mirror_maker ${CORE_CATALOG_ROWS} ${CORE_LIBRARY_FILES} ${CORE_SOURCE_FILES}
  USES_TERMINAL
  COMMENT "Packing the core mirror and writing its catalog")

set(CORE_CATALOG_SOURCE ${CMAKE_BINARY_DIR}/generated/core_catalog_data.cpp)
file(CONFIGURE OUTPUT ${CORE_CATALOG_SOURCE} CONTENT [[
#include <string_view>
#include "core_catalog_json.hpp"
namespace velmoria::cores {
std::string_view builtin_core_catalog_text() {
    return {reinterpret_cast<const char*>(core_catalog_json), core_catalog_json_size};
}
}  // namespace velmoria::cores
]])
add_library(velmoria_core_catalog OBJECT ${CORE_CATALOG_SOURCE})
target_include_directories(velmoria_core_catalog PRIVATE ${VELMORIA_EMBED_DIR})
velmoria_embed(velmoria_core_catalog core_catalog_json ${CORE_CATALOG_JSON})

get_property(velmoria_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${velmoria_targets})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE" AND NOT t STREQUAL "mirror_maker")
    target_link_libraries(${t} PRIVATE velmoria_core_catalog)
  endif()
endforeach()
if(TARGET velmoria_test_support)
  target_compile_definitions(velmoria_test_support PUBLIC
    VELMORIA_CORE_MIRROR_DIR="${VELMORIA_CORE_MIRROR_DIR}"
    VELMORIA_CORE_SOURCES="${VELMORIA_CORE_SOURCES}"
    VELMORIA_SOURCE_CORES_DIR="${VELMORIA_SOURCE_CORES_DIR}"
    VELMORIA_MIRROR_MAKER="$<TARGET_FILE:mirror_maker>"
    VELMORIA_CORE_CATALOG_ROWS="${CORE_CATALOG_ROWS}")
endif()
