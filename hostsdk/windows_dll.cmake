# hostsdk.dll: the SDK as a Windows DLL, exporting the list that
# windows_exports.cmake makes from its objects just before the link. Exporting
# everything would export the C++ runtime's templates that the objects
# instantiate as well, which the runtime DLL and every program define too.
set(HOSTSDK_DEF ${CMAKE_CURRENT_BINARY_DIR}/hostsdk.def)
set(HOSTSDK_OBJECT_LIST ${CMAKE_CURRENT_BINARY_DIR}/hostsdk_objects.txt)
file(GENERATE OUTPUT ${HOSTSDK_OBJECT_LIST} CONTENT "$<JOIN:$<TARGET_OBJECTS:hostsdk>,\n>\n")
add_custom_command(TARGET hostsdk PRE_LINK
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJECT_LIST=${HOSTSDK_OBJECT_LIST} -DDEF=${HOSTSDK_DEF}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_exports.cmake
  COMMENT "Listing the exports of hostsdk.dll"
  VERBATIM)
target_link_options(hostsdk PRIVATE ${HOSTSDK_DEF})
set_target_properties(hostsdk PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
