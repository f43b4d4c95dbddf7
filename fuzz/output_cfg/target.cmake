manova_fuzz_target(output_cfg SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_output_cfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../CfgRoundTrip.h LIBS manova_configdoc)
