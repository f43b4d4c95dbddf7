# One folder, one library: every library and program of the code (not the
# tests, benchmarks or fuzz targets) is built from its own folder's sources,
# and a file may include the headers of its own folder and of the folders
# whose libraries its own names in target_link_libraries. Only the direct
# links count: a library reached through another is not listed, so a file
# that includes it fails tests/layers until its library names it too.
# MANOVA_ROOT is the source root the folders are named from.

# Refuses a target of `dir` that compiles another folder's file, and records
# the folders the files of `dir` may include from (its own first).
function(manova_check_layers dir targets)
  file(RELATIVE_PATH folder ${MANOVA_ROOT} ${dir})
  if(NOT folder OR folder MATCHES "^(tests|bench|fuzz)(/|$)")
    return()
  endif()
  set(allowed ${folder})
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    foreach(s ${sources})
      get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${dir})
      string(FIND "${abs}" "${CMAKE_BINARY_DIR}/" in_build)
      file(RELATIVE_PATH rel ${dir} ${abs})
      if(NOT in_build EQUAL 0 AND rel MATCHES "^\\.\\./")
        message(FATAL_ERROR "${t} (${folder}/) compiles ${s}, a file of another folder")
      endif()
    endforeach()
    get_target_property(links ${t} LINK_LIBRARIES)
    foreach(dep ${links})
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(dep_dir ${dep} SOURCE_DIR)
      get_target_property(imported ${dep} IMPORTED)
      if(dep_dir AND NOT imported)
        file(RELATIVE_PATH dep_folder ${MANOVA_ROOT} ${dep_dir})
        if(dep_folder)
          list(APPEND allowed ${dep_folder})
        endif()
      endif()
    endforeach()
  endforeach()
  if(targets)
    list(REMOVE_DUPLICATES allowed)
    string(JOIN " " line ${allowed})
    set_property(GLOBAL APPEND_STRING PROPERTY MANOVA_LAYER_RULES "${line}\n")
  endif()
endfunction()

# Writes the rules recorded so far to `file`, one folder a line, for
# tests/layers/IncludeRules.cmake.
function(manova_write_layer_rules file)
  get_property(rules GLOBAL PROPERTY MANOVA_LAYER_RULES)
  file(WRITE ${file} "${rules}")
endfunction()
