# Writes OUT, a C++ source defining kDatasheetPage and kKeyNeededPage from
# the page files, so that the program carries its page and needs no files.
function(embed var file)
  file(READ "${file}" text)
  string(FIND "${text}" ")tolvik_page\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's delimiter")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
embed(datasheet "${DIR}/page/datasheet.html")
# The stream tools' script goes into the datasheet's second script element.
embed(stream_tools "${DIR}/page/stream_tools.js")
string(REPLACE "{{STREAM_TOOLS}}" "${stream_tools}" datasheet "${datasheet}")
embed(key_needed "${DIR}/page/key_needed.html")
file(WRITE "${OUT}.tmp" "// Generated from driver/serve/page by embed_pages.cmake.\n#include \"serve/datasheet_page.h\"\n\nnamespace tolvik_host {\n\nconst char kDatasheetPage[] = R\"tolvik_page(${datasheet})tolvik_page\";\n\nconst char kKeyNeededPage[] = R\"tolvik_page(${key_needed})tolvik_page\";\n\n}  // namespace tolvik_host\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
