include_guard()
# The widget gallery: every themed widget and icon in one window; the gallery test
# runs it under Xvfb and samples its screenshots.
if(NOT VELMORIA_TESTS)
  return()
endif()
add_executable(widget_gallery ${CMAKE_SOURCE_DIR}/tests/ui/toolkit/widget_gallery.cpp)
target_link_libraries(widget_gallery PRIVATE velmoria_ui)
if(TARGET test_ui_toolkit_gallery_e2e_test)
  target_compile_definitions(test_ui_toolkit_gallery_e2e_test PRIVATE VELMORIA_WIDGET_GALLERY="$<TARGET_FILE:widget_gallery>")
  add_dependencies(test_ui_toolkit_gallery_e2e_test widget_gallery)
endif()
