# cmake -DTOOL=release_tool -DKEY=key.pem -DVERSION=v -DBASE_URL=url -DSETTINGS=build_settings.cpp
#       -DOUT=file -P TestBuildSettings.cmake
# Writes a copy of the build settings for a test program: its version, feed and the
# public half of KEY, then the settings file itself.
execute_process(COMMAND ${TOOL} public-key --key ${KEY} OUTPUT_VARIABLE key RESULT_VARIABLE rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "release_tool public-key failed for ${KEY}")
endif()
file(WRITE ${OUT} "#define VELMORIA_SETTING_VERSION \"${VERSION}\"\n"
                  "#define VELMORIA_SETTING_BASE_URL \"${BASE_URL}\"\n"
                  "#define VELMORIA_SETTING_PUBLIC_KEY \"${key}\\n\"\n"
                  "#include \"${SETTINGS}\"\n")
