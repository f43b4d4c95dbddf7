cmake_minimum_required(VERSION 3.16)
# The include rules count a library's direct links only: configures the
# fixture (top -> middle -> base, with a file of top/ that includes base/)
# and runs IncludeRules.cmake over it, which must name that one include and
# no other.
# Usage: cmake -DSOURCE=<tests/layers> -DMODULE=<cmake/LayerRules.cmake>
#              -DWORK=<empty folder> -P DirectLinks.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/fixture -B ${WORK}
  -DLAYER_RULES_MODULE=${MODULE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fixture did not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DRULES=${WORK}/layer-rules.txt -DROOT=${SOURCE}/fixture
  -P ${SOURCE}/IncludeRules.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE ${WORK})
set(expected "top/Top.cpp includes base/Base.h: top/ does not link the library of base/")
string(REGEX MATCHALL "[^ \n]+ includes [^ \n]+:" named "${out}")
if(rc EQUAL 0 OR NOT out MATCHES "${expected}" OR NOT named STREQUAL "top/Top.cpp includes base/Base.h:")
  message(FATAL_ERROR "expected only: ${expected}\ngot (exit ${rc}):\n${out}")
endif()
message(STATUS "refused: ${expected}")
