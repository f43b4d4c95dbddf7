manova_fuzz_target(user_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_user_list.cpp LIBS manova_records)
