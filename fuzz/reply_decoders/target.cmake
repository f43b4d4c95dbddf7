manova_fuzz_target(reply_decoders SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_reply_decoders.cpp LIBS manova_wire)
