# Compiler warnings for every target of ours. Called once at the top of the tree, before the
# first target, so each library, program, test, benchmark and precompiled-header owner
# (lumvane_pch_<group>) compiles with the same options: a target whose flags differ from its
# group's owner would lose the shared precompiled header. Outside libraries come in through
# find_package as system headers, whose warnings stay with their authors.
set(LUMVANE_WARNING_OPTIONS -Wall -Wextra -Wpedantic)

function(lumvane_warnings)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${LUMVANE_WARNING_OPTIONS}>")
endfunction()
