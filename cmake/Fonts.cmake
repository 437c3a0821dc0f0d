# Fonts built into the program: Inter Regular and SemiBold from Debian's fonts-inter, and
# Pixelify Sans for "arcade-display" when scripts/install-deps has fetched it (Debian has
# none; without it display text falls back to Inter SemiBold). JetBrains Mono, read at run
# time from the resource folder, is copied there from Debian's fonts-jetbrains-mono.
set(VELMORIA_FONT_SANS /usr/share/fonts/opentype/inter/Inter-Regular.otf CACHE FILEPATH "Built-in proportional font")
set(VELMORIA_FONT_STRONG /usr/share/fonts/opentype/inter/Inter-SemiBold.otf CACHE FILEPATH "Built-in strong font")
if(DEFINED ENV{VELMORIA_FONT_CACHE})
  set(font_cache $ENV{VELMORIA_FONT_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(font_cache $ENV{XDG_CACHE_HOME}/velmoria/fonts)
else()
  set(font_cache $ENV{HOME}/.cache/velmoria/fonts)
endif()
find_file(VELMORIA_FONT_DISPLAY NAMES PixelifySans_400Regular.ttf PixelifySans-Regular.ttf
  PATHS ${font_cache} /usr/share/fonts/truetype/pixelify-sans /usr/local/share/fonts
  NO_DEFAULT_PATH)

velmoria_embed(velmoria_ui font_inter_regular ${VELMORIA_FONT_SANS})
velmoria_embed(velmoria_ui font_inter_semibold ${VELMORIA_FONT_STRONG})
if(VELMORIA_FONT_DISPLAY)
  message(STATUS "Display font: ${VELMORIA_FONT_DISPLAY}")
  velmoria_embed(velmoria_ui font_arcade_display ${VELMORIA_FONT_DISPLAY})
  target_compile_definitions(velmoria_ui PRIVATE VELMORIA_HAVE_DISPLAY_FONT=1)
else()
  message(STATUS "Display font: none (bash scripts/install-deps fetches Pixelify Sans)")
endif()

set(VELMORIA_FONT_MONO /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf
  CACHE FILEPATH "Monospace font copied into the resource folder")
if(NOT EXISTS ${VELMORIA_FONT_MONO})
  message(FATAL_ERROR "${VELMORIA_FONT_MONO} is missing (fonts-jetbrains-mono; bash scripts/install-deps)")
endif()
set(VELMORIA_FONTS_DIR ${CMAKE_BINARY_DIR}/assets/fonts)
add_custom_command(OUTPUT ${VELMORIA_FONTS_DIR}/JetBrainsMono-Regular.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORIA_FONTS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${VELMORIA_FONT_MONO} ${VELMORIA_FONTS_DIR}/JetBrainsMono-Regular.ttf
  DEPENDS ${VELMORIA_FONT_MONO}
  VERBATIM)
add_custom_target(resource_fonts ALL DEPENDS ${VELMORIA_FONTS_DIR}/JetBrainsMono-Regular.ttf)
