# Compiler warnings for every target of ours. Called once at the top of the tree, before the
# first target, so each library, program, test, benchmark and precompiled-header owner
# (lumvane_pch_<group>) compiles with the same options: a target whose flags differ from its
# group's owner would lose the shared precompiled header. Outside libraries come in through
# find_package as system headers, whose warnings stay with their authors.
set(LUMVANE_WARNING_OPTIONS -Wall -Wextra -Wpedantic)
# In a batch, every file but the first is read as an included file, and GCC then takes a test's
# own types in anonymous namespaces, used by a header's templates, for a header's mistake.
set(LUMVANE_CXX_WARNING_OPTIONS)
if(LUMVANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND LUMVANE_CXX_WARNING_OPTIONS -Wno-subobject-linkage)
endif()

function(lumvane_warnings)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${LUMVANE_WARNING_OPTIONS}>"
    "$<$<COMPILE_LANGUAGE:CXX>:${LUMVANE_CXX_WARNING_OPTIONS}>")
endfunction()
