#pragma once
// Protocol transcripts: a text file of request lines and the answer lines
// expected back, played against the real lumvane-agent program. The format is
// described in agent/host/tests/transcripts/README.md.

#include <filesystem>
#include <string>
#include <vector>

namespace lumvane::testing {

// Plays the transcript at `file` against `binary`, started in a fresh
// temporary folder; every mismatch is reported as a test failure naming the
// line of the file.
void play_transcript(const std::filesystem::path& binary, const std::filesystem::path& file);

// The transcript files (*.txt) of `folder`, sorted by name.
std::vector<std::filesystem::path> transcript_files(const std::filesystem::path& folder);

// A test name made of the file's stem: letters, digits and underscores.
std::string transcript_test_name(const std::filesystem::path& file);

}  // namespace lumvane::testing
