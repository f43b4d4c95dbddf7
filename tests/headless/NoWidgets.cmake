# Fails when a program of the headless core loads Qt Widgets.
# Usage: cmake -DPROGRAMS=<path>,<path>,... -P NoWidgets.cmake
string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(program ${programs})
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd could not read ${program}")
  endif()
  if(libs MATCHES "libQt[0-9]*Widgets")
    message(FATAL_ERROR "${program} loads Qt Widgets:\n${libs}")
  endif()
  message(STATUS "no Widgets: ${program}")
endforeach()
