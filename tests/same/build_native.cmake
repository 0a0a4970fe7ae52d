# cmake -DNATIVE=<native build tree> -P build_native.cmake
# Brings the native simulator, plug-ins and layout probe up to date before the trace
# comparisons. Without a configured native tree it does nothing: the comparisons then report
# themselves skipped.
if(NOT EXISTS "${NATIVE}/CMakeCache.txt")
  message(STATUS "No native build in ${NATIVE}: the trace comparisons will be skipped")
  return()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${NATIVE}"
                        --target krta-sim pellan durro layout_probe
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Building the native simulator in ${NATIVE} failed (${result})")
endif()
