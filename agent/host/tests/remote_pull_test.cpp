// Pull with its preview and token, and the push preview, through the real
// engine program.
#include <gtest/gtest.h>

#include "remote_fixture.h"

namespace {

using namespace remote_fixture;
using RemotePull = RemoteFixture;

constexpr const char* kStale =
    "El repositorio ha cambiado desde la previsualización. Revisa de nuevo la operación.";

}  // namespace

TEST_F(RemotePull, PushSetsTheUpstreamAndThePreviewCountsWhatGoesUp) {
    // The remote is added by hand instead of with publish_to_origin, which would set the upstream
    // itself and leave the engine's push nothing to prove.
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    auto& e = start();
    ASSERT_EQ(e.call("remote.push", with_repo())["result"], json({{"ok", true}}));
    EXPECT_EQ(git_line(work, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/main");

    // The first push left both sides level, so this commit is the only one the preview can count.
    commit_files(work, {{"b.txt", "dos\n"}}, "segundo");
    json p = e.call("preview.push", with_repo())["result"];
    EXPECT_EQ(p["summary"], "Se subirán 1 commit(s) a origin/main.");
    EXPECT_EQ(p["commitCount"], 1);
    EXPECT_EQ(p["canProceed"], true);
    EXPECT_EQ(p["title"], "Vas a subir la rama main");
}

// The work branch has no commits of its own here, so the pull is a fast-forward: the new head is
// the very commit pushed from the other clone, with no merge commit.
TEST_F(RemotePull, IncomingCommitsArePreviewedThenMerged) {
    publish_to_origin();
    std::string theirs = push_from_elsewhere("b.txt", "otro\n");
    auto& e = start();
    json p = e.call("preview.pull", with_repo())["result"];
    EXPECT_EQ(p["operation"], "pull");
    EXPECT_EQ(p["title"], "Vas a descargar e integrar los cambios de origin/main");
    EXPECT_EQ(p["commitCount"], 1);
    EXPECT_EQ(p["canProceed"], true);
    EXPECT_EQ(p["fastForward"], true);
    ASSERT_EQ(p["token"].get<std::string>().size(), 16u);

    json merged = e.call("remote.pull", with_repo({{"previewToken", p["token"]}}));
    EXPECT_EQ(merged["result"],
              json({{"conflicts", json::array()}, {"fastForward", true}, {"head", theirs}}));
    EXPECT_EQ(lumvane::testing::read_file(work / "b.txt"), "otro\n");
}

// With nothing to integrate, the pull answers before it checks the token, so even an invalid one
// gives a result: the unchanged head, no conflicts and fastForward false.
TEST_F(RemotePull, NothingIncomingAnswersTheHeadWithoutLookingAtTheToken) {
    publish_to_origin();
    auto& e = start();
    json p = e.call("preview.pull", with_repo())["result"];
    EXPECT_EQ(p["summary"], "Ya tienes todos los cambios del remoto.");
    EXPECT_EQ(p["canProceed"], false);
    EXPECT_EQ(e.call("remote.pull", with_repo({{"previewToken", "no-es-un-token"}}))["result"],
              json({{"conflicts", json::array()}, {"fastForward", false}, {"head", head()}}));
}

// The confirmation fetches again, so commits pushed after the preview make it stale.
TEST_F(RemotePull, ATokenFromBeforeNewerRemoteCommitsIsStale) {
    publish_to_origin();
    push_from_elsewhere("b.txt", "otro\n");
    auto& e = start();
    std::string token = e.call("preview.pull", with_repo())["result"]["token"];
    // The helper names its clone after the file, so "c.txt" gets a fresh clone that already holds
    // the "b.txt" commit. The push is therefore accepted, and two commits are now waiting.
    std::string newer = push_from_elsewhere("c.txt", "más\n");
    const std::string before = head();
    expect_error(e.call("remote.pull", with_repo({{"previewToken", token}})), "STALE_PREVIEW",
                 kStale);
    // The refused pull leaves the work branch where it was, yet origin/main has moved: the fetch
    // comes before the token is compared.
    EXPECT_EQ(head(), before);
    EXPECT_EQ(git_line(work, {"rev-parse", "origin/main"}), newer);

    // No fetch is needed, since the refused pull already brought both commits. The new token
    // matches that state, so the next pull accepts it.
    json again = e.call("preview.pull", with_repo({{"fetch", false}}))["result"];
    EXPECT_EQ(again["commitCount"], 2);
    EXPECT_EQ(
        e.call("remote.pull", with_repo({{"previewToken", again["token"]}}))["result"]["head"],
        newer);
}

TEST_F(RemotePull, OnlyFetchFalseSkipsTheFetch) {
    publish_to_origin();
    push_from_elsewhere("b.txt", "otro\n");
    auto& e = start();
    // The order matters: without a fetch origin/main is still the old one and the count is 0. The
    // text "no" is not the boolean false, so the second call fetches and counts 1. The other way
    // round, both would give 1.
    EXPECT_EQ(e.call("preview.pull", with_repo({{"fetch", false}}))["result"]["commitCount"], 0);
    EXPECT_EQ(e.call("preview.pull", with_repo({{"fetch", "no"}}))["result"]["commitCount"], 1);
}

TEST_F(RemotePull, WithoutUpstreamNothingIsFetched) {
    git_ok(work, {"remote", "add", "origin", "file://" + bare("origin").string()});
    auto& e = start();
    const std::string no_upstream =
        "La rama «main» no está vinculada a ninguna rama remota. Súbela primero.";
    expect_error(e.call("remote.pull", with_repo({{"previewToken", "x"}})), "NO_UPSTREAM",
                 no_upstream);
    expect_error(e.call("preview.pull", with_repo()), "NO_UPSTREAM", no_upstream);
    // With fetch false the error kind is the same but the message is another one, which does not
    // name the branch.
    expect_error(e.call("preview.pull", with_repo({{"fetch", false}})), "NO_UPSTREAM",
                 "La rama actual no está vinculada a una rama remota.");
    // This call lacks both the token and the upstream, and the missing parameter is the one
    // reported.
    expect_error(e.call("remote.pull", with_repo()), "INVALID_PARAMS",
                 "Falta el parámetro «previewToken».");
}

TEST_F(RemotePull, ConflictsAreAResultAndBlockedPreviewsAreRefused) {
    publish_to_origin();
    // The other side changes "a.txt", which the local commit below changes too, and adds "b.txt",
    // which only the other side has. The branches diverge, with exactly one file in conflict.
    push_from_elsewhere("a.txt", "de otro\n");
    push_from_elsewhere("b.txt", "nuevo\n");
    commit_files(work, {{"a.txt", "mío\n"}}, "mío");

    // An edit in the way blocks the pull; confirming says why.
    lumvane::testing::write_file(work / "b.txt", "a medias\n");
    auto& e = start();
    json blocked = e.call("preview.pull", with_repo())["result"];
    EXPECT_EQ(blocked["canProceed"], false);
    const std::string in_the_way =
        "Tienes cambios sin guardar en 1 archivo(s) que la fusión modificaría (p. ej. «b.txt»). "
        "Haz commit o descártalos antes.";
    EXPECT_EQ(blocked["warnings"], json({in_the_way}));
    // A blocked preview still carries a token. Confirming with it is refused with the text of the
    // preview's warning, not as a stale preview.
    expect_error(e.call("remote.pull", with_repo({{"previewToken", blocked["token"]}})),
                 "INVALID_PARAMS", in_the_way);

    std::filesystem::remove(work / "b.txt");
    // The obstacle is gone, so a new preview is taken for its token. It foretells the conflict in
    // "a.txt" before anything is merged.
    json p = e.call("preview.pull", with_repo())["result"];
    EXPECT_EQ(p["conflicts"], json({"a.txt"}));
    EXPECT_EQ(p["risk"], "medium");
    // A merge that stops on conflicts answers with a result, not an error, and lists the same file
    // the preview did.
    json merged = e.call("remote.pull", with_repo({{"previewToken", p["token"]}}));
    EXPECT_EQ(merged["result"]["conflicts"], json({"a.txt"}));
    EXPECT_EQ(merged["result"]["fastForward"], false);
}
