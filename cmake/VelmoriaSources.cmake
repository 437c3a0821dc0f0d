# Sources are picked up by folder so a new module needs no edit here.
# velmoria_base: model, files, storage, import, cores, updates (no SDL, GL or ImGui).
# velmoria_runtime: libretro host, audio, input; SDL only behind interfaces.
# velmoria_ui: screens, theme, widgets, the application object.
set(VELMORIA_SRC ${CMAKE_SOURCE_DIR}/src)

file(GLOB_RECURSE BASE_SOURCES CONFIGURE_DEPENDS
  ${VELMORIA_SRC}/common/*.cpp ${VELMORIA_SRC}/platform/*.cpp ${VELMORIA_SRC}/rom_manager/*.cpp
  ${VELMORIA_SRC}/cores/*.cpp ${VELMORIA_SRC}/updates/*.cpp
  ${VELMORIA_SRC}/paths.cpp ${VELMORIA_SRC}/settings.cpp ${VELMORIA_SRC}/core_inventory.cpp
  ${VELMORIA_SRC}/startup.cpp ${VELMORIA_SRC}/startup_inventory.cpp ${VELMORIA_SRC}/artwork.cpp
  ${VELMORIA_SRC}/feedback.cpp)
# The build settings reach one file only (see build_settings.cpp).
set(VELMORIA_BUILD_SETTINGS ${VELMORIA_SRC}/updates/build_settings.cpp)
set_source_files_properties(${VELMORIA_BUILD_SETTINGS} PROPERTIES COMPILE_DEFINITIONS
  "VELMORIA_SETTING_VERSION=\"${APP_VERSION}\";VELMORIA_SETTING_BASE_URL=\"${DOWNLOADS_BASE_URL}\";VELMORIA_SETTING_PUBLIC_KEY=\"${UPDATE_PUBLIC_KEY}\"")
set_source_files_properties(${VELMORIA_SRC}/feedback.cpp PROPERTIES
  COMPILE_DEFINITIONS VELMORIA_FEEDBACK_ADDRESS="${FEEDBACK_ADDRESS}")
# Platform files that need SDL or GL belong to the runtime layer.
list(FILTER BASE_SOURCES EXCLUDE REGEX "_(sdl|gl)\\.cpp$")
file(GLOB_RECURSE RUNTIME_SOURCES CONFIGURE_DEPENDS
  ${VELMORIA_SRC}/libretro/*.cpp ${VELMORIA_SRC}/core/*.cpp ${VELMORIA_SRC}/audio/*.cpp
  ${VELMORIA_SRC}/input/*.cpp ${VELMORIA_SRC}/platform/*_sdl.cpp ${VELMORIA_SRC}/platform/*_gl.cpp
  ${VELMORIA_SRC}/save_states.cpp ${VELMORIA_SRC}/battery.cpp)
file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
  ${VELMORIA_SRC}/ui/*.cpp ${VELMORIA_SRC}/app/*.cpp
  ${VELMORIA_SRC}/window.cpp)

# The layers, lowest first, for the include check: a file never includes a header of a higher one.
set(layers "")
foreach(layer base:BASE_SOURCES runtime:RUNTIME_SOURCES ui:UI_SOURCES)
  string(REPLACE ":" ";" pair ${layer})
  list(GET pair 0 layer_name)
  list(GET pair 1 layer_list)
  foreach(src ${${layer_list}})
    string(APPEND layers "${layer_name} ${src}\n")
  endforeach()
endforeach()
string(APPEND layers "program ${VELMORIA_SRC}/main.cpp\n")
file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${layers}")

# Files embedded in the binary (icon, catalog): assets/embed/* become byte arrays.
set(VELMORIA_EMBED_DIR ${CMAKE_BINARY_DIR}/embedded)
file(MAKE_DIRECTORY ${VELMORIA_EMBED_DIR})

# The fuzz configuration builds the base layer a second time, instrumented, for its
# targets alone; the tools built beside them (the mirror maker) link the plain one.
function(velmoria_base_library name)
  add_library(${name} STATIC ${BASE_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${VELMORIA_SRC} ${VELMORIA_EMBED_DIR} /usr/include/stb)
  target_compile_definitions(${name} PUBLIC
    VELMORIA_DOWNLOADS_BASE_URL="${DOWNLOADS_BASE_URL}"
    VELMORIA_UPDATE_PUBLIC_KEY="${UPDATE_PUBLIC_KEY}"
    SPDLOG_FMT_EXTERNAL)
  target_link_libraries(${name} PUBLIC
    spdlog::spdlog nlohmann_json::nlohmann_json OpenSSL::Crypto OpenSSL::SSL ZLIB::ZLIB
    PkgConfig::CURL PkgConfig::ARCHIVE PkgConfig::ICU PkgConfig::DBUS stb Threads::Threads ${CMAKE_DL_LIBS})
endfunction()
velmoria_base_library(velmoria_base)

add_library(velmoria_runtime STATIC ${RUNTIME_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(velmoria_runtime PUBLIC velmoria_base PkgConfig::SDL2 OpenGL::GL)

add_library(velmoria_ui STATIC ${UI_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_include_directories(velmoria_ui PUBLIC /usr/include/imgui /usr/include/imgui/backends /usr/include/stb)
target_link_libraries(velmoria_ui PUBLIC velmoria_runtime /usr/lib/x86_64-linux-gnu/libimgui.a
  PkgConfig::FREETYPE PkgConfig::FONTCONFIG OpenGL::GL PkgConfig::SDL2 stb)
# The screen-reader bridge: ATK objects over the recorded widgets, published by atk-bridge.
pkg_check_modules(ATK_BRIDGE REQUIRED IMPORTED_TARGET atk atk-bridge-2.0 gio-2.0)
target_link_libraries(velmoria_ui PRIVATE PkgConfig::ATK_BRIDGE)
# Key events for the screen reader carry X's hardware key codes.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(velmoria_ui PRIVATE PkgConfig::X11)

add_executable(velmoria ${VELMORIA_SRC}/main.cpp)
target_link_libraries(velmoria PRIVATE velmoria_ui)

velmoria_embed(velmoria embedded_icon_png ${CMAKE_SOURCE_DIR}/assets/icon.png)
