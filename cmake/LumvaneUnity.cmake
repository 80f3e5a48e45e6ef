# Unity builds: each target compiles its files in batches, so the headers and templates they
# share are parsed and optimised once per batch instead of once per file; on a small machine
# the build takes less than half the time. LUMVANE_UNITY=OFF builds file by file, as an
# editor's checks do.
option(LUMVANE_UNITY "Compile each target's files in batches" ON)
set(CMAKE_UNITY_BUILD ${LUMVANE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 10)

# Files that cannot share a batch: their file-local names or `using namespace` lines meet a
# neighbour's. Paths are relative to the calling folder.
function(lumvane_compile_alone)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
