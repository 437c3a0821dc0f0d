# The core mirror and the catalog built into the program. The mirror maker packs the core
# libraries found on this machine (Debian's cores that carry the catalog's names) into the
# build's core-mirror folder and writes the catalog that describes exactly what it packed;
# that text is linked into every program except the mirror maker itself (which links
# velmoria_base and so cannot depend on its own output).
set(VELMORIA_CORE_MIRROR_DIR ${CMAKE_BINARY_DIR}/core-mirror)
set(CORE_MIRROR_BASE "file://${VELMORIA_CORE_MIRROR_DIR}" CACHE STRING
    "Base address of the core mirror named by the built-in catalog")
set(CORE_LIBRARY_DIRS "/usr/lib/x86_64-linux-gnu/libretro" CACHE STRING
    "Folders (;-separated) whose core libraries the mirror maker packs")

if(NOT TARGET mirror_maker)
  add_executable(mirror_maker ${CMAKE_SOURCE_DIR}/tools/mirror_maker.cpp)
  target_link_libraries(mirror_maker PRIVATE velmoria_base)
endif()

set(CORE_CATALOG_ROWS ${CMAKE_SOURCE_DIR}/assets/cores/catalog.in.json)
set(CORE_CATALOG_JSON ${CMAKE_BINARY_DIR}/generated/core_catalog.json)
set(CORE_LIBRARY_ARGS)
set(CORE_LIBRARY_FILES)
foreach(dir ${CORE_LIBRARY_DIRS})
  list(APPEND CORE_LIBRARY_ARGS --library-dir ${dir})
  file(GLOB libs ${dir}/*.so)
  list(APPEND CORE_LIBRARY_FILES ${libs})
endforeach()
add_custom_command(OUTPUT ${CORE_CATALOG_JSON}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:mirror_maker>
          --rows ${CORE_CATALOG_ROWS} --mirror-dir ${VELMORIA_CORE_MIRROR_DIR}
          --catalog ${CORE_CATALOG_JSON} --mirror-base ${CORE_MIRROR_BASE} ${CORE_LIBRARY_ARGS}
  DEPENDS mirror_maker ${CORE_CATALOG_ROWS} ${CORE_LIBRARY_FILES}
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
    VELMORIA_MIRROR_MAKER="$<TARGET_FILE:mirror_maker>"
    VELMORIA_CORE_CATALOG_ROWS="${CORE_CATALOG_ROWS}")
endif()
