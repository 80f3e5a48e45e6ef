// The protocol transcripts of tests/transcripts, one test per file, each
// played against the real engine program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/transcript.h"

namespace {

std::vector<std::string> files() {
    std::vector<std::string> out;
    for (const auto& f : lumvane::testing::transcript_files(LUMVANE_TRANSCRIPTS)) {
        out.push_back(f.string());
    }
    return out;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, Plays) {
    lumvane::testing::play_transcript(LUMVANE_AGENT_BINARY, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Host, Transcript, ::testing::ValuesIn(files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return lumvane::testing::transcript_test_name(info.param);
                         });

}  // namespace
