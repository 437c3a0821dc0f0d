# Fonts built into the program: Inter Regular and SemiBold from Debian's fonts-inter,
# and a Pixelify Sans face for "arcade-display" when one is found (Debian has none).
set(VELMORIA_FONT_SANS /usr/share/fonts/opentype/inter/Inter-Regular.otf CACHE FILEPATH "Built-in proportional font")
set(VELMORIA_FONT_STRONG /usr/share/fonts/opentype/inter/Inter-SemiBold.otf CACHE FILEPATH "Built-in strong font")
find_file(VELMORIA_FONT_DISPLAY NAMES PixelifySans-Regular.ttf PixelifySans-Regular.otf
  PATHS ${CMAKE_SOURCE_DIR}/assets/fonts /usr/share/fonts/truetype/pixelify-sans /usr/local/share/fonts
  NO_DEFAULT_PATH)

velmoria_embed(velmoria_ui font_inter_regular ${VELMORIA_FONT_SANS})
velmoria_embed(velmoria_ui font_inter_semibold ${VELMORIA_FONT_STRONG})
if(VELMORIA_FONT_DISPLAY)
  velmoria_embed(velmoria_ui font_arcade_display ${VELMORIA_FONT_DISPLAY})
  target_compile_definitions(velmoria_ui PRIVATE VELMORIA_HAVE_DISPLAY_FONT=1)
endif()
