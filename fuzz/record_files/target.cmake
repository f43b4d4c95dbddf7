manova_fuzz_target(record_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_files.cpp LIBS manova_records)
