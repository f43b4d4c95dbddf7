manova_fuzz_target(qr_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_qr_list.cpp LIBS manova_records)
