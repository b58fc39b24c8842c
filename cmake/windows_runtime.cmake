# The DLLs of the compiler's runtime and of SQLite, copied beside the Windows
# build's programs (bin/), so that they run as they would on Windows, with
# nothing on the search path.
set(windows_runtime_dlls "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    find_file(path ${dll} PATHS /usr/${TOLVIK_MINGW}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The cross compiler's runtime lacks ${dll}")
  endif()
  list(APPEND windows_runtime_dlls "${path}")
  unset(path CACHE)
endforeach()
list(APPEND windows_runtime_dlls ${TOLVIK_WINDOWS_DEPS}/bin/sqlite3.dll)
set(copied "")
foreach(dll IN LISTS windows_runtime_dlls)
  get_filename_component(name "${dll}" NAME)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${CMAKE_BINARY_DIR}/bin/${name}
                     DEPENDS ${dll} VERBATIM)
  list(APPEND copied ${CMAKE_BINARY_DIR}/bin/${name})
endforeach()
add_custom_target(windows_runtime ALL DEPENDS ${copied})
