# fuzz/<name>.cpp -> fuzz_<name>, a libFuzzer program over an instrumented copy of the
# base layer. Configure with clang: CC=clang CXX=clang++ cmake -DVELMORIA_FUZZ=ON -DVELMORIA_TESTS=OFF
velmoria_base_library(velmoria_base_fuzz)
target_compile_options(velmoria_base_fuzz PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
add_custom_target(fuzz_all)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_${name} ${src})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE velmoria_base_fuzz)
  add_dependencies(fuzz_all fuzz_${name})
endforeach()
