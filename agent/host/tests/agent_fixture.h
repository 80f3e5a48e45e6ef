#pragma once
// An Agent in this process, aimed at the fake GitHub, whose output lines land
// in a file the test can read back.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "agent.h"
#include "handlers/dispatch.h"
#include "startup.h"
#include "testing/fake_github.h"
#include "testing/github_client.h"
#include "testing/temp_dir.h"

namespace lumvane::host::testing {

class TestAgent {
  public:
    explicit TestAgent(const lumvane::testing::FakeGithub& fake,
                       std::chrono::milliseconds unit = std::chrono::milliseconds(1))
        : out_file_(std::fopen((dir_ / "out.jsonl").c_str(), "w"), &std::fclose) {
        agent_ =
            std::make_shared<Agent>(dir_.path(), std::move(*lumvane::core::Store::open(":memory:")),
                                    find_git(), lumvane::testing::client_for(fake, unit),
                                    std::make_shared<OutputWriter>(out_file_.get()));
    }

    Result<json> call(const std::string& method, const json& params = json::object(),
                      const std::string& op_id = "op-1") {
        return handlers::dispatch(agent_, method, params, op_id);
    }

    // Registers a repository folder under `id`, as opening it would.
    void add_repo(const std::string& id, const std::filesystem::path& root) {
        agent_->with_store([&](lumvane::core::Store& s) {
            return s.remember(id, root.string(), root.filename().string(), 1);
        });
    }

    // The "operation.progress" notifications written so far.
    std::vector<json> notifications() const {
        std::fflush(out_file_.get());
        std::vector<json> out;
        std::string text = lumvane::testing::read_file(dir_ / "out.jsonl");
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            out.push_back(json::parse(text.substr(start, nl - start)));
        }
        return out;
    }

    const AgentPtr& agent() const { return agent_; }

  private:
    lumvane::testing::TempDir dir_;
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out_file_;
    AgentPtr agent_;  // dropped first: it writes to out_file_
};

}  // namespace lumvane::host::testing
