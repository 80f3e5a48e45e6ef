/*
 * Calls remote.publishInfo, remote.publish and operation.cancel on an agent inside the test
 * process, with a fake GitHub behind it, and checks the answers, the creation requests sent and
 * the stages notified. The fixture prepares a repository with one commit. A test then builds its
 * fake and a TestAgent on it, registers the repository as r1 and connects the account. The last
 * test issues requests from two threads to reach the busy and cancelled results.
 */
#include <gtest/gtest.h>

#include <future>

#include "agent_fixture.h"
#include "testing/git_fixture.h"

using lumvane::base::json;
using lumvane::core::ErrorCode;
using lumvane::host::testing::TestAgent;
using lumvane::testing::FakeGithub;
using lumvane::testing::TempDir;

namespace {

const json kTokens = {{"ghp_tok", "octocat"}};

struct PublishRequests : ::testing::Test {
    TempDir dir;
    // The space and the accented letters are there for the suggested name, which comes out as
    // Mi-Nandu.
    std::filesystem::path work = dir / "Mi Ñandú";

    void SetUp() override {
        lumvane::testing::init_repo(work);
        lumvane::testing::commit_files(work, {{"a.txt", "uno\n"}}, "primero");
    }
    // Sets the account directly, without going through accounts.verify. The name and token must
    // match kTokens, which is what the fakes used for publishing are given.
    static void connect(TestAgent& t) {
        t.agent()->set_github_account(lumvane::core::GithubAccount{"octocat", "ghp_tok"});
    }
    // Index i counts the creation requests from zero in the order the fake lists them; at() throws
    // if there are fewer. The body is kept as text, so it is parsed before comparing.
    static json sent_body(const FakeGithub& fake, size_t i) {
        return json::parse(
            fake.requests_to("POST", "/api/user/repos").at(i)["body"].get<std::string>());
    }
};

}  // namespace

TEST_F(PublishRequests, InfoNeedsAKnownRepositoryAndReportsTheAccount) {
    FakeGithub fake;
    TestAgent t(fake);
    auto unknown = t.call("remote.publishInfo", {{"repositoryId", "r1"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, ErrorCode::NotFound);

    t.add_repo("r1", work);
    EXPECT_EQ(*t.call("remote.publishInfo", {{"repositoryId", "r1"}}),
              (json{{"blocker", "noAccount"},
                    {"message", "Conecta tu cuenta de GitHub para publicar."},
                    {"suggestedName", "Mi-Nandu"},
                    {"username", nullptr}}));
    // The account is the only thing that changes between the two answers: the blocker and its
    // message become null and the username appears.
    connect(t);
    EXPECT_EQ(*t.call("remote.publishInfo", {{"repositoryId", "r1"}}),
              (json{{"blocker", nullptr},
                    {"message", nullptr},
                    {"suggestedName", "Mi-Nandu"},
                    {"username", "octocat"}}));
}

TEST_F(PublishRequests, PublishReportsItsStagesAndDefaultsToPrivate) {
    FakeGithub fake(json{{"tokens", kTokens}});
    TestAgent t(fake);
    t.add_repo("r1", work);
    connect(t);
    // This refused call sends no creation request: sent_body(fake, 0) below is already the one for
    // "uno".
    EXPECT_EQ(t.call("remote.publish", {{"repositoryId", "r1"}}).error().message,
              "Falta el parámetro «name».");

    // The third argument is the operation id, which comes back as operationId in the
    // notifications.
    auto r = t.call("remote.publish", {{"repositoryId", "r1"}, {"name", "uno"}}, "pub-1");
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(*r, (json{{"cloneUrl", fake.bare("octocat", "uno").string()},
                        {"url", "https://github.example/octocat/uno"}}));
    // Neither private nor description was given, so this body shows their defaults: true and an
    // empty text.
    EXPECT_EQ(sent_body(fake, 0), (json{{"description", ""}, {"name", "uno"}, {"private", true}}));

    auto notes = t.notifications();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0]["params"], (json{{"message", "Creando el repo en GitHub: 0%"},
                                        {"operationId", "pub-1"},
                                        {"percent", 0},
                                        {"stage", "Creando el repo en GitHub"}}));
    EXPECT_EQ(notes[1]["params"]["stage"], "Añadiendo origin");
    EXPECT_EQ(notes[1]["params"]["percent"], 50);
    EXPECT_EQ(lumvane::testing::git_ok(work, {"rev-parse", "--abbrev-ref", "main@{upstream}"}),
              "origin/main\n");
}

TEST_F(PublishRequests, PrivateMustBeABooleanToCount) {
    FakeGithub fake(json{{"tokens", kTokens}});
    TestAgent t(fake);
    t.add_repo("r1", work);
    connect(t);
    // The text "no" is not the boolean false, so it is ignored and the default applies: body 0 has
    // private true. Only the real false of the second call makes body 1 public.
    ASSERT_TRUE(
        t.call("remote.publish", {{"repositoryId", "r1"}, {"name", "a"}, {"private", "no"}}));
    // Without its remote the repository can be published once more.
    lumvane::testing::git_ok(work, {"remote", "remove", "origin"});
    ASSERT_TRUE(
        t.call("remote.publish",
               {{"repositoryId", "r1"}, {"name", "b"}, {"private", false}, {"description", "d"}}));
    EXPECT_EQ(sent_body(fake, 0)["private"], true);
    EXPECT_EQ(sent_body(fake, 1), (json{{"description", "d"}, {"name", "b"}, {"private", false}}));
}

TEST_F(PublishRequests, ASecondPublishIsBusyAndTheFirstCanBeCancelled) {
    FakeGithub fake(json{{"tokens", kTokens}});
    // The route of gated needs a gate path before gated itself exists, so it borrows the gate of
    // fake. The agent talks to gated alone; fake is here just to open that gate.
    FakeGithub gated(
        json{{"tokens", kTokens},
             {"routes", {{"POST /api/user/repos", {{{"gate", fake.gate().string()}}}}}}});
    TestAgent t(gated);
    t.add_repo("r1", work);
    connect(t);
    // The call blocks until the gate opens, so it needs a thread of its own while this one sends
    // the other requests.
    auto first = std::async(std::launch::async, [&] {
        return t.call("remote.publish", {{"repositoryId", "r1"}, {"name", "uno"}}, "pub-1");
    });
    // Once the creation request has arrived, the first publish is known to be under way. Without
    // this wait "pub-2" could get in first and the busy check would depend on timing.
    ASSERT_TRUE(gated.wait_for_request("POST", "/api/user/repos"));

    auto busy = t.call("remote.publish", {{"repositoryId", "r1"}, {"name", "dos"}}, "pub-2");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().code, ErrorCode::RepoBusy);
    // Reading the state takes no lock.
    EXPECT_TRUE(t.call("remote.publishInfo", {{"repositoryId", "r1"}}));

    // The cancellation has to be accepted while the gate is still closed. The creation then
    // completes, and the publish ends as Cancelled with a message saying that the repository
    // exists and only the push is left.
    EXPECT_EQ(*t.call("operation.cancel", {{"operationId", "pub-1"}}), (json{{"cancelled", true}}));
    fake.open_gate();
    auto r = first.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message,
              "Publicación cancelada: el repo ya está en GitHub como origin. Pulsa «Push» para "
              "subir la rama.");
    // The same id now gives false, because the operation has already ended.
    EXPECT_EQ(*t.call("operation.cancel", {{"operationId", "pub-1"}}),
              (json{{"cancelled", false}}));
}
