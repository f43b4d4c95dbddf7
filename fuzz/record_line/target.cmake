manova_fuzz_target(record_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_line.cpp LIBS manova_records)
