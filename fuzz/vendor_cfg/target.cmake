manova_fuzz_target(vendor_cfg SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vendor_cfg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../CfgRoundTrip.h LIBS manova_configdoc)
