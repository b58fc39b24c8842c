# tolvik_units_pair_table(TARGET): the units service of a build without
# udunits2 (Windows) converts the pairs of the table that the udunits2 build
# generated (hostsdk/tools: target units_pairs), found in
# TOLVIK_UNITS_PAIRS_DIR.
set(TOLVIK_UNITS_PAIRS_DIR "" CACHE PATH
    "The units pair table of the udunits2 (Linux) build: BUILD/hostsdk/tools/units_pairs")
function(tolvik_units_pair_table target)
  if(NOT EXISTS "${TOLVIK_UNITS_PAIRS_DIR}/units_pairs.cc")
    message(FATAL_ERROR "No units pair table in \"${TOLVIK_UNITS_PAIRS_DIR}\": build the target units_pairs of "
                        "the Linux build and give its folder as TOLVIK_UNITS_PAIRS_DIR (scripts/windows_test.sh does)")
  endif()
  target_sources(${target} PRIVATE ${TOLVIK_UNITS_PAIRS_DIR}/units_pairs.cc)
  # The reduced unit database's identifiers, with which the service decides
  # where a text is parsed first: the same decision on both builds, though
  # this one reads no database and asks the table.
  target_include_directories(${target} PRIVATE ${TOLVIK_UNITS_PAIRS_DIR})
  target_compile_definitions(${target} PRIVATE TOLVIK_UNITS_PAIR_TABLE)
endfunction()
