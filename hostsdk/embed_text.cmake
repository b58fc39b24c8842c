# Writes OUTPUT, a C++ source defining the text of INPUT as hostsdk::NAME
# (a terminated char array) and hostsdk::NAMESize (its length).
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace hostsdk {\nextern const char ${NAME}[] = {${bytes} 0x00};\nextern const std::size_t ${NAME}Size = sizeof(${NAME}) - 1;\n}\n")
