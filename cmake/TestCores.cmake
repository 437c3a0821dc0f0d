# The probe core (tests/fixtures/cores/probe/) built several times: the definitions leave out
# entry points or change answers, so one source covers every loading case.
set(PROBE_CORE_SOURCE ${CMAKE_SOURCE_DIR}/tests/fixtures/cores/probe/probe_core.cpp)
function(velmoria_probe_core name)
  add_library(testcore_${name} MODULE ${PROBE_CORE_SOURCE})
  target_include_directories(testcore_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(testcore_${name} PRIVATE ${ARGN})
  set_target_properties(testcore_${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}_libretro"
    LIBRARY_OUTPUT_DIRECTORY ${VELMORIA_TEST_CORE_DIR})
  set(VELMORIA_TEST_CORES ${VELMORIA_TEST_CORES} testcore_${name} PARENT_SCOPE)
endfunction()
velmoria_probe_core(probe)
velmoria_probe_core(probe_no_run PROBE_NO_RUN)
velmoria_probe_core(probe_no_deinit_run PROBE_NO_RUN PROBE_NO_DEINIT)
velmoria_probe_core(probe_api2 PROBE_API_2)
velmoria_probe_core(probe_no_serialize PROBE_NO_SERIALIZE)
velmoria_probe_core(probe_no_unserialize PROBE_NO_UNSERIALIZE)
velmoria_probe_core(probe_no_ports PROBE_NO_PORTS)
