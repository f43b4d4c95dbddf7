# Writes the manual page (manovactl.1) and the bash completion
# (manovactl.bash) into OUT_DIR by running PROGRAM (manovactl --man,
# --bash-completion), each to a temporary name renamed into place.
# cmake -DPROGRAM=... -DOUT_DIR=... -P Generate.cmake
foreach(pair "man;manovactl.1" "bash-completion;manovactl.bash")
  list(GET pair 0 option)
  list(GET pair 1 file)
  # A sanitizer build's leak check has nothing to say about a page of text;
  # HOME=~ shows the default store as ~/.local/share/..., not the builder's.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    --unset=XDG_DATA_HOME HOME=~ ${PROGRAM} --${option}
    OUTPUT_FILE ${OUT_DIR}/${file}.tmp
    RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    file(REMOVE ${OUT_DIR}/${file}.tmp)
    message(FATAL_ERROR "${PROGRAM} --${option} failed: ${code}")
  endif()
  file(RENAME ${OUT_DIR}/${file}.tmp ${OUT_DIR}/${file})
endforeach()
