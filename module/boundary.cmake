# A layer's header boundary, checked before the layer is built: each source,
# preprocessed with the layer's own include directories (-MM lists every
# header that is not a system or C++ runtime header), may use headers from
# the ALLOWED directories only, by whatever path it names them. The module's
# check (the default) allows the module and the platform headers
# (hostsdk/include/platform/host/), so that a header of the stand-in host's
# control surface or of the SDK's sources fails it; the host application's
# edit library is held to its own headers, the host SDK's and the hook
# table's in the same way (LAYER, ALLOWED_WHAT).
#
#   cmake -DCXX=... -DINCLUDES=dir;... -DSOURCES=file;... -DALLOWED=dir;...
#         [-DLAYER=name] [-DALLOWED_WHAT=text] [-DSTAMP=file] -P boundary.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED LAYER)
  set(LAYER "module")
endif()
if(NOT DEFINED ALLOWED_WHAT)
  set(ALLOWED_WHAT "a platform header")
  set(COMPILE_WHAT "the platform headers alone")
else()
  set(COMPILE_WHAT "the headers it may use alone")
endif()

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
    string(APPEND failures "${LAYER} boundary: ${source} cannot be compiled against ${COMPILE_WHAT}:\n${errors}")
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
      string(APPEND failures "${LAYER} boundary: ${source} includes ${real}, which is not ${ALLOWED_WHAT}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(NOTICE "${failures}")  # unwrapped, one finding a line
  message(FATAL_ERROR "${LAYER} boundary: refused")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
