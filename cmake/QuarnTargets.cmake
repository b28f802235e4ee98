# quarn_add_tests(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One test executable per target; cases are found by gtest_discover_tests. TIMEOUT (120 s unless
# given) bounds each case.
function(quarn_add_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# Game code is compiled with the console's float semantics: no contraction into fused
# multiply-add, no fast-math, no host-specific instruction selection.
function(quarn_game_code_options target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
  # A fatal stop names the game function whose native code holds the stop's return address: the
  # compiler must not move stop paths out of their functions into a separate cold section.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-reorder-blocks-and-partition)
  endif()
endfunction()

# A game area library must be linked whole: its bodies replace the weak placeholders of
# the slot table, and an archive member that nothing names would otherwise be skipped.
function(quarn_link_game_areas target)
  foreach(area IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${area}>")
  endforeach()
endfunction()
