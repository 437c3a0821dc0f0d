# The AppImage: the project's own type-2 runtime (packaging/appimage/runtime.c), linked
# static with clang against Debian's squashfuse and libfuse3 archives, and `make appimage`,
# which packs the plain build into build/Velmoria-<version>-x86_64.AppImage.
find_program(VELMORIA_CLANG clang)
find_file(VELMORIA_SQUASHFUSE_LL_A libsquashfuse_ll.a PATHS /usr/lib/x86_64-linux-gnu NO_DEFAULT_PATH)
find_file(VELMORIA_FUSE3_A libfuse3.a PATHS /usr/lib/x86_64-linux-gnu NO_DEFAULT_PATH)
find_file(VELMORIA_ZSTD_A libzstd.a PATHS /usr/lib/x86_64-linux-gnu NO_DEFAULT_PATH)
if(NOT VELMORIA_CLANG OR NOT VELMORIA_SQUASHFUSE_LL_A OR NOT VELMORIA_FUSE3_A OR NOT VELMORIA_ZSTD_A)
  message(FATAL_ERROR "The AppImage runtime needs clang, libsquashfuse-dev, libfuse3-dev and libzstd-dev "
                      "(bash scripts/install-deps)")
endif()

set(VELMORIA_APPIMAGE_RUNTIME ${CMAKE_BINARY_DIR}/appimage-runtime)
set(runtime_src ${CMAKE_SOURCE_DIR}/packaging/appimage/runtime.c)
add_custom_command(OUTPUT ${VELMORIA_APPIMAGE_RUNTIME}
  COMMAND ${VELMORIA_CLANG} -std=c11 -O2 -Wall -Wextra -Werror -static-pie -fPIE -s
          -o ${VELMORIA_APPIMAGE_RUNTIME} ${runtime_src}
          -lsquashfuse_ll -lsquashfuse -lfuse3 -lzstd -lz -lpthread
  DEPENDS ${runtime_src}
  COMMENT "Building the AppImage runtime"
  VERBATIM)
add_custom_target(appimage_runtime ALL DEPENDS ${VELMORIA_APPIMAGE_RUNTIME})

# velmoria_appimage(<target> <program target> <version> <output>)
function(velmoria_appimage target program version out)
  add_custom_command(OUTPUT ${out}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/make-appimage --build ${CMAKE_BINARY_DIR}
            --program $<TARGET_FILE:${program}> --version ${version} --out ${out}
    DEPENDS ${program} velmoria-import appimage_runtime ${VELMORIA_APPIMAGE_RUNTIME} resource_fonts
            ${VELMORIA_FONTS_DIR}/JetBrainsMono-Regular.ttf
            ${CMAKE_SOURCE_DIR}/scripts/make-appimage ${CMAKE_SOURCE_DIR}/packaging/appimage/AppRun
            ${CMAKE_SOURCE_DIR}/packaging/appimage/velmoria.desktop
            ${CMAKE_SOURCE_DIR}/packaging/appimage/velmoria.metainfo.xml ${CMAKE_SOURCE_DIR}/assets/icon.png
    COMMENT "Packing ${out}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
endfunction()

if(VELMORIA_TESTS)
  velmoria_appimage(appimage velmoria ${APP_VERSION} ${CMAKE_BINARY_DIR}/Velmoria-${APP_VERSION}-x86_64.AppImage)
endif()

# Two images for the end-to-end tests of the image and its self-update: the program built
# at versions A < B against a feed no one else serves (the tests reach it through an HTTP
# proxy on 127.0.0.1), trusting a key made for this build folder by release_tool. They
# differ from the plain program in build_settings.cpp alone.
if(VELMORIA_TESTS AND NOT VELMORIA_SANITIZE)
  set(VELMORIA_TEST_FEED_BASE "http://velmoria-updates.test/downloads")
  set(VELMORIA_TEST_IMAGE_DIR ${CMAKE_BINARY_DIR}/appimage-test)
  set(VELMORIA_TEST_UPDATE_KEY ${VELMORIA_TEST_IMAGE_DIR}/update-test-key.pem)
  add_custom_command(OUTPUT ${VELMORIA_TEST_UPDATE_KEY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORIA_TEST_IMAGE_DIR}
    COMMAND $<TARGET_FILE:release_tool> keygen --out ${VELMORIA_TEST_UPDATE_KEY}
    COMMENT "Making the update test key"
    VERBATIM)
  # Made once per build folder: a rebuilt release_tool keeps the key (only the order counts).
  add_custom_target(update_test_key DEPENDS ${VELMORIA_TEST_UPDATE_KEY})
  add_dependencies(update_test_key release_tool)
  foreach(pair a:0.1.0-beta.90 b:0.1.0-beta.91)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 tag)
    list(GET pair 1 version)
    set(settings ${CMAKE_BINARY_DIR}/variants/${tag}/build_settings.cpp)
    add_custom_command(OUTPUT ${settings}
      COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:release_tool> -DKEY=${VELMORIA_TEST_UPDATE_KEY}
              -DVERSION=${version} -DBASE_URL=${VELMORIA_TEST_FEED_BASE} -DSETTINGS=${VELMORIA_BUILD_SETTINGS}
              -DOUT=${settings} -P ${CMAKE_SOURCE_DIR}/cmake/TestBuildSettings.cmake
      DEPENDS ${VELMORIA_TEST_UPDATE_KEY} ${CMAKE_SOURCE_DIR}/cmake/TestBuildSettings.cmake
      VERBATIM)
    add_executable(velmoria_version_${tag} ${VELMORIA_SRC}/main.cpp ${settings})
    target_link_libraries(velmoria_version_${tag} PRIVATE velmoria_ui velmoria_core_catalog)
    add_dependencies(velmoria_version_${tag} embed_embedded_icon_png update_test_key release_tool)
    string(TOUPPER ${tag} TAG)
    set(VELMORIA_TEST_VERSION_${TAG} ${version})
    set(VELMORIA_TEST_IMAGE_${TAG} ${VELMORIA_TEST_IMAGE_DIR}/Velmoria-${version}-x86_64.AppImage)
    # Packed once per test run, before the tests that use them.
    add_test(NAME appimage_test_image_${tag} COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/make-appimage
      --build ${CMAKE_BINARY_DIR} --program $<TARGET_FILE:velmoria_version_${tag}> --version ${version}
      --out ${VELMORIA_TEST_IMAGE_${TAG}})
    set_tests_properties(appimage_test_image_${tag} PROPERTIES LABELS e2e FIXTURES_SETUP appimage_images)
  endforeach()
  if(TARGET test_appimage_appimage_e2e_test)
    target_compile_definitions(test_appimage_appimage_e2e_test PRIVATE
      VELMORIA_TEST_IMAGE_A="${VELMORIA_TEST_IMAGE_A}" VELMORIA_TEST_IMAGE_B="${VELMORIA_TEST_IMAGE_B}"
      VELMORIA_TEST_VERSION_A="${VELMORIA_TEST_VERSION_A}" VELMORIA_TEST_VERSION_B="${VELMORIA_TEST_VERSION_B}"
      VELMORIA_TEST_FEED_BASE="${VELMORIA_TEST_FEED_BASE}" VELMORIA_TEST_UPDATE_KEY="${VELMORIA_TEST_UPDATE_KEY}"
      VELMORIA_RELEASE_TOOL="$<TARGET_FILE:release_tool>" VELMORIA_TEST_PROGRAM_A="$<TARGET_FILE:velmoria_version_a>")
    add_dependencies(test_appimage_appimage_e2e_test velmoria_version_a velmoria_version_b appimage_runtime)
  endif()
endif()
