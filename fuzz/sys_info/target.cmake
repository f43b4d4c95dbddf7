manova_fuzz_target(sys_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sys_info.cpp LIBS manova_configdoc)
