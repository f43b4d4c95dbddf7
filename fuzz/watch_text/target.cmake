manova_fuzz_target(watch_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_watch_text.cpp
  LIBS manova_hintlog)
