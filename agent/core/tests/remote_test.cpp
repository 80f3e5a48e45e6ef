/*
 * Drives listing, adding, pushing, fetching and checking of remotes with real git, against bare
 * repositories on disk and loopback sockets, and feeds hand-written git output straight to
 * push_error. Each SyncFixture test starts from a work repository with one commit and adds the
 * remotes it needs in the same temporary directory. What a push delivered is read from the bare
 * repository itself, not from the work repository's tracking refs. Two small socket types play a
 * server that refuses and one that stays mute, so the network failures need nothing outside the
 * machine. No call here passes an account.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/text.h"
#include "base/unique_fd.h"
#include "core/git/remote.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using lumvane::testing::system_git;
using namespace lumvane::core;
using lumvane::testing::commit_files;
using lumvane::testing::git_line;
using lumvane::testing::git_ok;
using lumvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A work repository with one commit, and bare remotes made on demand.
struct SyncFixture : ::testing::Test {
    TempDir dir;
    // Initialised from dir, so it must stay declared after it. Members are destroyed in reverse
    // order, so the directory also outlives repo.
    fs::path work = dir / "work";
    Repo repo;

    // The commit gives main something to push. Tests that need an unborn branch or a detached HEAD
    // make it themselves from this state.
    void SetUp() override {
        lumvane::testing::init_repo(work);
        commit_files(work, {{"a.txt", "uno\n"}}, "primero");
        repo = *Repo::open(system_git(), work);
    }

    // A bare repository (not yet a remote of the work repository).
    fs::path bare(const std::string& name) {
        // The folder is always the name plus ".git" inside dir. remote_head and commit_elsewhere
        // build the same path again from the name, so the three must agree.
        fs::path p = dir / (name + ".git");
        fs::create_directories(p);
        // With HEAD set to main, a clone of this repository checks out main once it has been
        // pushed, whatever default branch name the machine's git configuration holds.
        git_ok(p, {"init", "-q", "--bare", "-b", "main"});
        return p;
    }
    std::string add_bare_remote(const std::string& name) {
        std::string url = "file://" + bare(name).string();
        git_ok(work, {"remote", "add", name, url});
        return url;
    }
    // Asks the bare repository for the branch's commit. With -q --verify a missing ref prints
    // nothing, so the result is "" when the branch never arrived; the exit code is left unread
    // because that is an expected answer.
    std::string remote_head(const std::string& name, const std::string& branch = "main") {
        auto r = lumvane::testing::git(dir / (name + ".git"),
                                       {"rev-parse", "-q", "--verify", "refs/heads/" + branch});
        return std::string(lumvane::base::trim(r.out));
    }
    std::string head() { return git_line(work, {"rev-parse", "HEAD"}); }
    // A second clone that moves the remote on.
    void commit_elsewhere(const std::string& remote, const std::string& file) {
        // The clone's folder carries the file's name, so one test can call this for several
        // remotes as long as the files differ; the same file twice would clone into a folder
        // already in use.
        fs::path other = dir / ("other-" + file);
        git_ok(dir.path(), {"clone", "-q", (dir / (remote + ".git")).string(), other.string()});
        // A clone doesn't inherit the identity in its source's configuration, so it gets one of
        // its own to commit with.
        git_ok(other, {"config", "user.name", "Otro"});
        git_ok(other, {"config", "user.email", "otro@example.com"});
        commit_files(other, {{file, "de otro\n"}}, "desde otro clon");
        // The clone began at the remote's current main, so this is a fast-forward. The work
        // repository learns nothing of it: its tracking ref stays on the old commit until a fetch.
        git_ok(other, {"push", "-q", "origin", "main"});
    }
};

// A loopback TCP port that refuses connections: bound, never listening.
struct RefusingPort {
    // Non-blocking matters to SilentServer, whose destructor accepts until the queue is empty and
    // would otherwise hang on the last call.
    lumvane::base::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)};
    int port = 0;
    RefusingPort() {
        // The port stays zero, which lets the kernel pick a free one at bind; getsockname then
        // reads back which it was. Because the socket remains bound while the object lives, no
        // fixed port number has to be free on the machine.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        // An in-out argument: it gives getsockname the room available and comes back with the size
        // written.
        socklen_t len = sizeof a;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
};

// A listener that never answers: connections complete, then nothing comes.
struct SilentServer : RefusingPort {
    // The base has already bound the socket, and listen is all that is added. The kernel completes
    // the handshake for queued connections by itself, so a client gets connected although accept
    // isn't called until destruction.
    SilentServer() { ::listen(fd.get(), 8); }
    // Hang up on whoever is still waiting, so git's helpers left behind by
    // the kill see the end of the connection and exit.
    ~SilentServer() {
        // This body runs before the base's fd is destroyed, so the listener is still open here.
        // Each accepted connection is closed at once, and accept returns -1 when none is waiting.
        int c;
        while ((c = ::accept(fd.get(), nullptr, nullptr)) >= 0) ::close(c);
    }
};

}  // namespace

TEST_F(SyncFixture, ListGivesOneRemotePerNameInGitsOrder) {
    // Origin is added first but expected second, because git lists remotes sorted by name.
    std::string origin = add_bare_remote("origin");
    std::string backup = add_bare_remote("backup");
    // Only backup gets a push address of its own. Origin has none, so its push address must come
    // out equal to its fetch address.
    git_ok(work, {"remote", "set-url", "--push", "backup", "file:///srv/elsewhere.git"});
    auto remotes = remote::list(repo);
    ASSERT_TRUE(remotes) << remotes.error().debug();
    ASSERT_EQ(remotes->size(), 2u);
    // Comparing the whole JSON array checks the order, the field names and the values in one go.
    lumvane::base::json j = *remotes;
    EXPECT_EQ(j, lumvane::base::json::parse(R"([
        {"name": "backup", "fetchUrl": ")" + backup +
                                            R"(", "pushUrl": "file:///srv/elsewhere.git"},
        {"name": "origin", "fetchUrl": ")" + origin +
                                            R"(", "pushUrl": ")" + origin + R"("}])"));
}

// A remote made outside the app may point at a folder with blanks in its path.
TEST_F(SyncFixture, AnAddressWithBlanksIsListedWhole) {
    // Two blanks in a row: cutting the address at the first blank would fail this test, and so
    // would splitting it into words and joining them with one. Git accepts the address without
    // looking for the folder.
    git_ok(work, {"remote", "add", "local", "/srv/Mis  Repos/x.git"});
    auto remotes = remote::list(repo);
    ASSERT_TRUE(remotes) << remotes.error().debug();
    ASSERT_EQ(remotes->size(), 1u);
    EXPECT_EQ(remotes->at(0).fetch_url, "/srv/Mis  Repos/x.git");
    EXPECT_EQ(remotes->at(0).push_url, "/srv/Mis  Repos/x.git");
}

TEST_F(SyncFixture, AddValidatesNameThenAddressAndLeavesDuplicatesToGit) {
    struct Case {
        const char* name;
        const char* url;
        const char* message;
    };
    // The first row has a bad name and a bad address and expects the complaint about the name,
    // which fixes the order of the checks. "EXT::sh" shows that capitals don't get a helper
    // address through, and the last row is an address git could take for an option.
    const Case refused[] = {
        {"-x", "ext::sh -c touch% /tmp/pwned", "Nombre de remoto no válido: «-x»."},
        {"", "file:///x", "Nombre de remoto no válido: «»."},
        {"ok", "EXT::sh", "Tipo de URL no permitido."},
        {"ok", "fd::7", "Tipo de URL no permitido."},
        {"ok", "--upload-pack=touch", "La URL del repositorio no es válida."},
    };
    for (const auto& c : refused) {
        auto r = remote::add(repo, c.name, c.url);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, ErrorCode::InvalidParams);
        EXPECT_EQ(r.error().message, c.message);
    }
    // A refusal must leave the configuration untouched, so after all the rows there is still no
    // remote.
    EXPECT_TRUE(remote::list(repo)->empty());

    ASSERT_TRUE(remote::add(repo, "origin", "file:///srv/a.git"));
    // The name and address are valid, so the refusal comes from git itself: GitFailed and not
    // InvalidParams, with the first address kept.
    auto again = remote::add(repo, "origin", "file:///srv/b.git");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ErrorCode::GitFailed);
    EXPECT_EQ(remote::list(repo)->at(0).fetch_url, "file:///srv/a.git");
}

TEST_F(SyncFixture, UpstreamNeedsBothKeysAndDropsTheHeadsPrefix) {
    auto none = remote::upstream(repo);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, ErrorCode::NoUpstream);
    EXPECT_EQ(none.error().message,
              "La rama «main» no está vinculada a ninguna rama remota. Súbela primero.");

    // The remote alone isn't enough: without branch.main.merge there is still no upstream.
    git_ok(work, {"config", "branch.main.remote", "origin"});
    EXPECT_EQ(remote::upstream(repo).error().code, ErrorCode::NoUpstream);

    // The remote branch is named differently from the local main, so "trunk" can only come from
    // this key, with "refs/heads/" removed.
    git_ok(work, {"config", "branch.main.merge", "refs/heads/trunk"});
    auto up = remote::upstream(repo);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->remote, "origin");
    EXPECT_EQ(up->branch, "trunk");

    // Both keys for main are still set, yet with HEAD detached no branch applies. That is reported
    // as InvalidParams, not as a missing upstream.
    git_ok(work, {"checkout", "-q", "--detach"});
    auto detached = remote::upstream(repo);
    EXPECT_EQ(detached.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(detached.error().message, "No estás en ninguna rama (HEAD separado).");
}

TEST_F(SyncFixture, FirstPushSetsTheUpstreamAndLaterPushesFollowIt) {
    add_bare_remote("origin");
    ASSERT_TRUE(remote::push(repo, std::nullopt, std::nullopt, std::nullopt, {}));
    EXPECT_EQ(remote_head("origin"), head());
    // Both keys that upstream needs were written by the push itself; nothing in this test sets
    // them.
    EXPECT_EQ(git_line(work, {"config", "branch.main.remote"}), "origin");
    EXPECT_EQ(git_line(work, {"config", "branch.main.merge"}), "refs/heads/main");

    // With an upstream, a remote named by the caller is ignored.
    add_bare_remote("mirror");
    // A new commit makes the two outcomes differ: origin must move to it, while the mirror, which
    // has received nothing, must stay without a main.
    commit_files(work, {{"b.txt", "dos\n"}}, "segundo");
    ASSERT_TRUE(remote::push(repo, std::string("mirror"), std::nullopt, std::nullopt, {}));
    EXPECT_EQ(remote_head("origin"), head());
    EXPECT_EQ(remote_head("mirror"), "");
}

TEST_F(SyncFixture, PushWithoutUpstreamChoosesTheRemote) {
    struct Case {
        std::vector<std::string> remotes;
        std::optional<std::string> named;
        std::string expected;  // the remote that got the branch, or the error message
    };
    // The rows give the order of choice: a valid name from the caller wins, then origin, then the
    // only remote there is. With backup and mirror neither rule decides, so the caller has to
    // choose. "--mirror" is also an option of git push, and it is refused as a name.
    const Case cases[] = {
        {{"backup", "origin"}, std::nullopt, "origin"},
        {{"unico"}, std::nullopt, "unico"},
        {{"backup", "origin"}, "backup", "backup"},
        {{"backup", "mirror"}, std::nullopt, "Elige a qué remoto subir la rama."},
        {{"backup", "origin"}, "--mirror", "Nombre de remoto no válido: «--mirror»."},
        {{}, std::nullopt, "Añade un remoto antes de subir cambios."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto existing = remote::list(repo).value();
        // Clears the remotes of the previous row. The listing was taken as a value beforehand, so
        // removing them doesn't disturb the loop.
        for (const auto& r : existing) git_ok(work, {"remote", "remove", r.name});
        for (const auto& name : c.remotes) {
            // Bare folders from earlier rows still hold what was pushed to them. The first row
            // fills origin, and the third expects it to be empty, so it has to be made anew.
            fs::remove_all(dir / (name + ".git"));
            add_bare_remote(name);
        }
        auto pushed = remote::push(repo, c.named, std::nullopt, std::nullopt, {});
        if (!pushed) {
            EXPECT_EQ(pushed.error().message, c.expected);
            // Having no remote at all is the one case reported as NoUpstream; an open choice and a
            // bad name are both InvalidParams.
            EXPECT_EQ(pushed.error().code,
                      c.remotes.empty() ? ErrorCode::NoUpstream : ErrorCode::InvalidParams);
            continue;
        }
        // The remotes that weren't chosen are checked as well: their main must not exist.
        for (const auto& name : c.remotes) {
            EXPECT_EQ(remote_head(name), name == c.expected ? head() : "") << name;
        }
        // The push has just set an upstream, which would decide the next row in place of the
        // choice under test. Rows that failed skip this, as git refuses to unset an upstream that
        // isn't there.
        git_ok(work, {"branch", "--unset-upstream"});
    }
}

TEST_F(SyncFixture, PushRefusesADetachedHeadAndAnUnbornBranch) {
    add_bare_remote("origin");
    git_ok(work, {"checkout", "-q", "--detach"});
    auto detached = remote::push(repo, std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(detached.error().message, "No estás en ninguna rama (HEAD separado).");
    // HEAD now names a branch again, but one without commits, so the refusal is about having
    // nothing to push.
    git_ok(work, {"checkout", "-q", "--orphan", "nueva"});
    auto unborn = remote::push(repo, std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(unborn.error().code, ErrorCode::InvalidParams);
    EXPECT_EQ(unborn.error().message, "No hay commits que subir.");
}

TEST_F(SyncFixture, RejectedPushGivesThePullAdvice) {
    add_bare_remote("origin");
    ASSERT_TRUE(remote::push(repo, std::nullopt, std::nullopt, std::nullopt, {}));
    commit_elsewhere("origin", "remoto.txt");
    // Both sides now have a commit of their own on top of "primero". Neither contains the other,
    // so the push can't be a fast-forward and git rejects it.
    commit_files(work, {{"local.txt", "mío\n"}}, "local");
    auto r = remote::push(repo, std::nullopt, std::nullopt, std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::GitFailed);
    EXPECT_EQ(
        r.error().message,
        "El remoto tiene cambios que no tienes. Descárgalos (Pull) antes de subir los tuyos.");
    EXPECT_NE(r.error().detail.value_or("").find("[rejected]"), std::string::npos);
}

TEST(PushError, OnlyRejectionsAreRewritten) {
    const std::string pull =
        "El remoto tiene cambios que no tienes. Descárgalos (Pull) antes de subir los tuyos.";
    const std::string refused = "El remoto rechazó la subida. Su motivo está en los detalles.";
    // The message "x" is the one each error goes in with, so a row expecting "x" means that the
    // error comes back unchanged, its NetworkFailed code included. The other rows must become
    // GitFailed.
    struct Case {
        std::string detail;
        std::string message;
        // The detail of the answer; empty: the detail given.
        std::string kept = {};
    } cases[] = {
        {"To /srv/x.git\n ! [rejected]        main -> main (fetch first)\nerror: failed to push "
         "some refs to '/srv/x.git'\nhint: Updates were rejected because the remote contains "
         "work",
         pull},
        {" ! [rejected]        main -> main (non-fast-forward)", pull},
        // Words anywhere else: a hint, an address, the remote's own lines.
        {"hint: non-fast-forward", "x"},
        {"Updates were rejected (fetch first)", "x"},
        {"To /srv/non-fast-forward.git\nerror: failed to push some refs to "
         "'/srv/non-fast-forward.git'",
         "x"},
        {"remote: non-fast-forward updates are not allowed here", "x"},
        // Refused by the remote: git's line and the remote's lines are the detail.
        {"Enumerating objects: 13, done.\nremote: Por política, no.        \nremote: "
         "rechazado [rejected] (fetch first)        \nTo /srv/non-fast-forward.git\n ! [remote "
         "rejected] main -> main (pre-receive hook declined)\nerror: failed to push some refs to "
         "'/srv/non-fast-forward.git'",
         refused,
         "remote: Por política, no.\nremote: rechazado [rejected] (fetch first)\n! [remote "
         "rejected] main -> main (pre-receive hook declined)"},
    };
    for (const auto& c : cases) {
        Error e =
            remote::push_error(Error::make(ErrorCode::NetworkFailed, "x").with_detail(c.detail));
        EXPECT_EQ(e.code, c.message == "x" ? ErrorCode::NetworkFailed : ErrorCode::GitFailed)
            << c.detail;
        EXPECT_EQ(e.message, c.message) << c.detail;
        // In the last row only the remote's lines and git's "!" line survive, stripped of blanks
        // at both ends; the progress, "To" and "error:" lines are dropped. The "[rejected] (fetch
        // first)" inside a remote line doesn't turn it into the pull advice.
        EXPECT_EQ(e.detail, c.kept.empty() ? c.detail : c.kept) << c.detail;
    }
    Error other = remote::push_error(Error::make(ErrorCode::AuthFailed, "y").with_detail("denied"));
    EXPECT_EQ(other.code, ErrorCode::AuthFailed);
    EXPECT_EQ(other.message, "y");
    // An error without a detail has no lines to judge, and must not gain a detail on the way.
    Error no_detail = remote::push_error(Error::make(ErrorCode::Timeout, "z"));
    EXPECT_EQ(no_detail.code, ErrorCode::Timeout);
    EXPECT_FALSE(no_detail.detail);
}

// What a refusing pre-push hook says is no rejection of git's, whatever its
// words (the remote's are read above only as the detail of its refusal).
TEST(PushError, NeitherTheRemoteNorAFailedHookSpeaksForGit) {
    for (const std::string detail :
         {" ! [rejected] main -> main (fetch first)\nerror: failed to push some refs",
          " ! [remote rejected] main -> main (declined)\nerror: failed to push some refs"}) {
        // The same kinds of line are rewritten in the test above, where the second argument is
        // left out. With true, both the message and the detail stay as they were.
        Error e =
            remote::push_error(Error::make(ErrorCode::GitFailed, "Git no pudo completar `push`: x")
                                   .with_detail(detail),
                               true);
        EXPECT_EQ(e.message, "Git no pudo completar `push`: x") << detail;
        EXPECT_EQ(e.detail, detail);
    }
}

TEST_F(SyncFixture, FetchOneRemoteOrAllAndPrune) {
    auto none = remote::fetch(repo, std::nullopt, std::nullopt, std::nullopt, {});
    EXPECT_EQ(none.error().code, ErrorCode::NoUpstream);
    EXPECT_EQ(none.error().message, "Este repositorio no tiene remotos configurados.");

    add_bare_remote("origin");
    add_bare_remote("backup");
    // Creates a second branch, gone, from main. The push also records origin/gone in the work
    // repository, which is what the later prune has to remove.
    git_ok(work, {"push", "-q", "origin", "main", "main:gone"});
    git_ok(work, {"push", "-q", "backup", "main"});
    commit_elsewhere("origin", "o.txt");
    commit_elsewhere("backup", "b.txt");

    std::vector<std::string> progress;
    ASSERT_TRUE(remote::fetch(repo, std::string("origin"), std::nullopt, std::nullopt,
                              [&](const std::string& l) { progress.push_back(l); }));
    EXPECT_EQ(git_line(work, {"rev-parse", "origin/main"}), remote_head("origin"));
    // Backup has moved on too, but only origin was fetched, so backup/main still stands at the
    // first commit.
    EXPECT_EQ(git_line(work, {"rev-parse", "backup/main"}), head());
    EXPECT_FALSE(progress.empty());

    // The branch is deleted directly in the bare repository, so the work repository keeps its
    // stale origin/gone until the next fetch.
    git_ok(dir / "origin.git", {"update-ref", "-d", "refs/heads/gone"});
    ASSERT_TRUE(remote::fetch(repo, std::nullopt, std::nullopt, std::nullopt, {}));
    EXPECT_EQ(git_line(work, {"rev-parse", "backup/main"}), remote_head("backup"));
    EXPECT_NE(lumvane::testing::git(work, {"rev-parse", "-q", "--verify", "origin/gone"}).exit_code,
              0);

    // Read as an option this would fetch every remote; as a remote name it is refused.
    auto bad = remote::fetch(repo, std::string("--all"), std::nullopt, std::nullopt, {});
    EXPECT_EQ(bad.error().code, ErrorCode::InvalidParams);
}

TEST_F(SyncFixture, CheckAnswersForConfiguredRemotesOnly) {
    add_bare_remote("origin");
    EXPECT_TRUE(remote::check(repo, "origin", std::nullopt));

    auto missing = remote::check(repo, "nadie", std::nullopt);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_EQ(missing.error().message, "No existe el remoto «nadie».");

    // This one is configured, so it gets past the check that stopped "nadie". The code is the
    // same, and only the message tells the two cases apart.
    git_ok(work, {"remote", "add", "perdido", "file:///nonexistent/lumvane.git"});
    // A remote whose folder is gone is missing, not unreachable.
    auto gone = remote::check(repo, "perdido", std::nullopt);
    EXPECT_EQ(gone.error().code, ErrorCode::NotFound);
    EXPECT_EQ(gone.error().message,
              "La carpeta del remoto no existe o no tiene un repositorio Git.");
}

// The limits are injectable: each reaches its own kind of run.
TEST_F(SyncFixture, ASilentServerTimesOutCheckAndFetch) {
    SilentServer silent;
    git_ok(work,
           {"remote", "add", "mudo", "http://127.0.0.1:" + std::to_string(silent.port) + "/x.git"});
    // Both limits are cut to 300 ms. The server accepts the connection and sends nothing, so it is
    // the limit that ends each run.
    NetworkLimits limits;
    limits.check = std::chrono::milliseconds(300);
    limits.transfer = std::chrono::milliseconds(300);
    auto checked = remote::check(repo, "mudo", std::nullopt, limits);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, ErrorCode::Timeout);
    EXPECT_EQ(checked.error().message, "La operación ha tardado demasiado y se ha detenido.");
    auto fetched = remote::fetch(repo, std::string("mudo"), std::nullopt, std::nullopt, {}, limits);
    EXPECT_EQ(fetched.error().code, ErrorCode::Timeout);
}

// ssh runs in batch mode: a server that cannot answer fails at once, without
// a prompt, as a network failure.
TEST_F(SyncFixture, UnreachableSshRemoteFailsAsANetworkFailure) {
    RefusingPort closed;
    git_ok(work, {"remote", "add", "origin",
                  "ssh://git@127.0.0.1:" + std::to_string(closed.port) + "/srv/x.git"});
    // Read before ScopedEnv changes PATH, and copied into the table as a string, so the first row
    // keeps the real value.
    const char* path = std::getenv("PATH");
    // A machine without an ssh client: git's own words still reach the detail.
    const std::filesystem::path no_ssh = dir / "sin-ssh";
    std::filesystem::create_directories(no_ssh);
    struct Case {
        std::string path;
        std::string in_detail;
    } cases[] = {
        {path ? path : "/usr/bin:/bin", "Connection refused"},
        {no_ssh.string(), "Could not read from remote repository"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // GIT_SSH_COMMAND would take precedence over the ssh found through PATH, so it is given no
        // value. In the second row PATH is an empty folder, and git can't start ssh at all.
        lumvane::testing::ScopedEnv env({{"GIT_SSH_COMMAND", std::nullopt}, {"PATH", c.path}});
        auto checked = remote::check(repo, "origin", std::nullopt);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().code, ErrorCode::NetworkFailed);
        EXPECT_EQ(checked.error().message,
                  "No se pudo conectar con el servidor remoto. Comprueba tu conexión.");
        // Both rows share the code and the message; the detail alone shows whether the connection
        // was refused or ssh couldn't run.
        EXPECT_NE(checked.error().detail.value_or("").find(c.in_detail), std::string::npos)
            << checked.error().detail.value_or("");
        auto pushed = remote::push(repo, std::nullopt, std::nullopt, std::nullopt, {});
        EXPECT_EQ(pushed.error().code, ErrorCode::NetworkFailed);
    }
}
