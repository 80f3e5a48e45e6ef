# The test programs and what supports them compile at -O1: they spend their time waiting on
# git, claude and the window, not computing, and -O2 makes their big GoogleTest files a third
# slower to build. The code under test keeps the flags the benchmarks measure.
#
# A target that reuses precompiled headers must compile at its group's level (GCC may crash on
# headers built at another), so such a target follows its group: the test groups are at -O1.
function(lumvane_tests_optimization directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(group ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(source ${target} SOURCE_DIR)
    if(group)
      set(for_tests ${group})
    elseif(target MATCHES "^lumvane_pch_")
      set(for_tests ${target})
    elseif(source MATCHES "/(tests|test-support)(/|$)")
      set(for_tests ${target}_tests)
    else()
      set(for_tests ${target})
    endif()
    if(for_tests MATCHES "_tests$")
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    lumvane_tests_optimization(${subdirectory})
  endforeach()
endfunction()
