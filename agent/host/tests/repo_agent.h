#pragma once
// An engine state with real git and registered repositories, for calling
// handlers directly through the method table.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agent.h"
#include "handlers/dispatch.h"
#include "testing/core_git.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace lumvane::host::testing {

class RepoAgent {
  public:
    RepoAgent() : RepoAgent(lumvane::testing::system_git()) {}
    // With a git of the test's own settings.
    explicit RepoAgent(lumvane::core::Git git)
        : agent(std::make_shared<Agent>(
              dir / "data", std::move(*lumvane::core::Store::open(":memory:")), std::move(git),
              lumvane::core::GitHub::from_env(), std::make_shared<OutputWriter>(stdout))) {}

    // Registers a folder under a fresh id and returns the id.
    std::string add(const std::filesystem::path& folder) {
        std::string id = "repo" + std::to_string(++count_);
        auto r = agent->with_store([&](lumvane::core::Store& s) {
            return s.remember(id, folder.string(), folder.filename().string(), count_);
        });
        EXPECT_TRUE(r);
        return id;
    }

    Result<json> call(const std::string& method, const json& params) {
        return handlers::dispatch(agent, method, params, "op");
    }

    // Runs `fn` while another thread holds the repository's operation lock.
    template <class F>
    void while_busy(const std::string& id, F&& fn) {
        std::promise<void> entered, release;
        auto holder = std::async(std::launch::async, [&] {
            return agent->exclusive(id, [&]() -> Result<int> {
                entered.set_value();
                release.get_future().wait();
                return 0;
            });
        });
        entered.get_future().wait();
        fn();
        release.set_value();
        holder.get();
    }

    lumvane::testing::TempDir dir;
    AgentPtr agent;

  private:
    int count_ = 0;
};

// A fresh repository "proj" on main, registered under `id`.
class RepoRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        repo = env.dir / "proj";
        lumvane::testing::init_repo(repo);
        id = env.add(repo);
    }
    // The params with "repositoryId" added.
    json with(json extra) {
        extra["repositoryId"] = id;
        return extra;
    }
    RepoAgent env;
    std::filesystem::path repo;
    std::string id;
};

// The error's kind and message as one text, for table comparisons.
inline std::string outcome(const Result<json>& r) {
    if (r) return "ok";
    return lumvane::core::wire_name(r.error().code) + " " + r.error().message;
}

}  // namespace lumvane::host::testing
