# The module's header boundary, checked before the module is built: each
# source, preprocessed with the module's own include directories (-MM lists
# every header that is not a system or C++ runtime header), may use headers of
# the module and of the platform (hostsdk/include/platform/host/) only. A
# header of the stand-in host's control surface or of the SDK's sources, by
# whatever path it is named, fails the check.
#
#   cmake -DCXX=... -DINCLUDES=dir;... -DSOURCES=file;... -DALLOWED=dir;...
#         [-DSTAMP=file] -P boundary.cmake
cmake_minimum_required(VERSION 3.25)

set(include_flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND include_flags "-I${dir}")
endforeach()
set(allowed "")
foreach(dir IN LISTS ALLOWED)
  file(REAL_PATH "${dir}" real)
  list(APPEND allowed "${real}/")
endforeach()

set(failures "")
foreach(source IN LISTS SOURCES)
  execute_process(COMMAND ${CXX} -std=c++20 -MM ${include_flags} "${source}"
                  OUTPUT_VARIABLE deps ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "module boundary: ${source} cannot be compiled against the platform headers alone:\n${errors}")
    continue()
  endif()
  # "object: source header header \" -> the headers.
  string(REGEX REPLACE "\\\\\n" " " deps "${deps}")
  string(REGEX REPLACE "^[^:]*:[ \t]*" "" deps "${deps}")
  string(STRIP "${deps}" deps)
  separate_arguments(deps UNIX_COMMAND "${deps}")
  list(POP_FRONT deps)  # the source itself
  foreach(header IN LISTS deps)
    file(REAL_PATH "${header}" real)
    set(inside FALSE)
    foreach(prefix IN LISTS allowed)
      string(FIND "${real}" "${prefix}" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      string(APPEND failures "module boundary: ${source} includes ${real}, which is not a platform header\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(NOTICE "${failures}")  # unwrapped, one finding a line
  message(FATAL_ERROR "module boundary: refused")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
