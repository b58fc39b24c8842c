# Writes DEF, the export list of hostsdk.dll, from the SDK's objects: every
# external symbol that they define, less the C++ runtime's (names in std:: and
# __gnu_cxx::, which the objects only instantiate) and the compiler's own
# (.refptr.*, __imp_*). Data (nm's D, B, R) is exported as DATA, so that a
# program reaches it through the import table.
#
#   cmake -DNM=... -DOBJECT_LIST=objects.txt -DDEF=hostsdk.def -P windows_exports.cmake
# (OBJECT_LIST: the objects, one path a line).
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${OBJECT_LIST}" objects)
execute_process(COMMAND ${NM} --defined-only --extern-only ${objects}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windows exports: ${NM} failed on the SDK's objects")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exports "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  # The C++ runtime: special names (vtable, typeinfo, guard), names local
  # to a function, nested or plain names, whose first component is std, the
  # std:: abbreviations or __gnu_cxx.
  if(name MATCHES "^_Z(T[VITS]|GV)?Z?N?[KVrRO]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx)" OR name MATCHES "^(\\.|__imp_)")
    continue()
  endif()
  if(kind MATCHES "^[DBR]$")
    list(APPEND exports "  ${name} DATA")
  else()
    list(APPEND exports "  ${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES exports)
list(SORT exports)
list(JOIN exports "\n" body)
file(WRITE "${DEF}.new" "LIBRARY hostsdk.dll\nEXPORTS\n${body}\n")
file(COPY_FILE "${DEF}.new" "${DEF}" ONLY_IF_DIFFERENT)
file(REMOVE "${DEF}.new")
