#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"
#include "core/git/git.h"
#include "support/opened_repo.h"
#include "testing/git_fixture.h"
#include "testing/processes.h"
#include "testing/system_git.h"
#include "testing/temp_dir.h"

using lumvane::testing::system_git;
using namespace lumvane::core;
using lumvane::testing::TempDir;

namespace {
// A git alias runs a shell: a handy way to make git behave as a test needs.
std::vector<std::string> alias(const std::string& script) {
    return {"-c", "alias.lvtest=!" + script, "lvtest"};
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}
}  // namespace

TEST(GitRunner, FixedOptionsAndEnvironment) {
    TempDir dir;
    auto out = system_git().run_with(
        dir.path(),
        alias("echo $LC_ALL $LANG $GIT_TERMINAL_PROMPT $GIT_PAGER $GIT_EDITOR "
              "$GIT_MERGE_AUTOEDIT $GIT_OPTIONAL_LOCKS; "
              "git config core.quotepath; "
              "git config core.fsmonitor; git config log.showSignature"),
        {});
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_EQ(out->text(), "C C 0 cat true no 0\nfalse\nfalse\nfalse\n");
}

// glibc's spare room at the top of git's heap, so that staging many new
// files does not shrink and grow the heap for each object, goes to the
// staging commands alone: no hook, nor what a hook starts, gets it. (What
// such a command starts itself, a clean filter, does.)
TEST(GitRunner, OnlyStagingGetsTheSpareHeapRoom) {
    TempDir dir;
    const std::filesystem::path repo = dir / "repo";
    lumvane::testing::init_repo(repo);
    const std::filesystem::path seen = dir / "seen";
    // Each program started notes who it is and what it got.
    auto note = [&](const std::string& who) {
        return "echo \"" + who + ":$MALLOC_TOP_PAD_\" >> '" + seen.string() + "'";
    };
    lumvane::testing::write_file(repo / ".gitattributes", "*.txt filter=lvtest\n");
    lumvane::testing::git_ok(repo, {"config", "filter.lvtest.clean", note("filter") + "; cat"});
    for (const char* hook : {"pre-commit", "reference-transaction", "post-commit"}) {
        lumvane::testing::write_file(repo / ".git/hooks" / hook,
                                     "#!/bin/sh\n" + note("hook") + "\n");
        std::filesystem::permissions(repo / ".git/hooks" / hook, std::filesystem::perms::owner_all);
    }
    struct Case {
        std::vector<std::string> args;
        bool padded;
    };
    const Case cases[] = {
        {{"add", "a.txt"}, true},
        {{"update-index", "--add", "b.txt"}, true},
        {{"commit", "-q", "-m", "uno"}, false},
    };
    lumvane::testing::write_file(repo / "a.txt", "a\n");
    lumvane::testing::write_file(repo / "b.txt", "b\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        std::filesystem::remove(seen);
        auto r = system_git().run_with(repo, c.args, {});
        ASSERT_TRUE(r) << r.error().debug();
        const std::string lines = lumvane::testing::read_file(seen);
        EXPECT_NE(lines.find(c.padded ? "filter:" : "hook:"), std::string::npos) << lines;
        for (const auto line : lumvane::base::split_lines(lines)) {
            EXPECT_EQ(line.ends_with(":4194304"), c.padded) << lines;
        }
    }
}

TEST(GitRunner, AlreadyCancelledStartsNothing) {
    TempDir dir;
    RunOptions opts;
    opts.cancel = CancelToken::make();
    opts.cancel->cancel();
    auto r = system_git().run_with(dir.path(), alias("touch started"), opts);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(r.error().message, "Operación cancelada.");
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST(GitRunner, MissingFolderCannotStart) {
    auto r = system_git().run_with("/nonexistent/lv", {"status"}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::GitNotFound);
    EXPECT_EQ(r.error().message, "No se pudo ejecutar git: No such file or directory");
}

// A run whose output is capped stops at the cap, even when the writer would
// never end, and counts as successful with what was kept.
TEST(GitRunner, AnOutputCapStopsTheRun) {
    TempDir dir;
    RunOptions opts;
    opts.stdout_cap = 1000;
    auto r = system_git().run_with(dir.path(), alias("yes"), opts);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->stdout_bytes.size(), 1000u);
    EXPECT_EQ(r->stdout_bytes.substr(0, 4), "y\ny\n");
}

TEST(GitRunner, InputReachesStandardInput) {
    TempDir dir;
    RunOptions opts;
    opts.input = std::string(300 * 1024, 'x').append("fin");
    auto r = system_git().run_with(dir.path(), alias("wc -c"), opts);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->text(), std::to_string(300 * 1024 + 3) + "\n");
}

TEST(GitRunner, ProgressLinesSplitOnCarriageReturnAndNewline) {
    TempDir dir;
    std::vector<std::string> lines;
    std::mutex m;
    RunOptions opts;
    opts.progress = [&](const std::string& l) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(l);
    };
    auto r = system_git().run_with(
        dir.path(), alias("printf ' Receiving objects:  45%%\\rResolving deltas: 7\\r\\nlast' >&2"),
        opts);
    ASSERT_TRUE(r);
    EXPECT_EQ(lines, (std::vector<std::string>{"Receiving objects:  45%", "Resolving deltas: 7"}));
    // The text keeps each line as a terminal leaves it.
    EXPECT_EQ(r->stderr_text, "Resolving deltas: 7\nlast");
}

// However many lines a remote or a hook sends on standard error, a run keeps
// only the first and last ones, says how much it left out, and nothing of it
// reaches the caller raw.
TEST(GitRunner, AFloodOnStandardErrorKeepsItsFirstAndLastLinesAndSaysWhatWasLeftOut) {
    TempDir dir;
    auto r = system_git().run_with(
        dir.path(),
        alias("echo 'remote: inicio' >&2; yes 'remote: relleno' | head -c 3000000 >&2; "
              "printf 'remote: \\033[31mrojo\\007\\n' >&2; echo 'fatal: el final' "
              ">&2; exit 1"),
        {});
    ASSERT_FALSE(r);
    const Error& e = r.error();
    EXPECT_EQ(e.code, ErrorCode::GitFailed);
    EXPECT_TRUE(e.message.ends_with(": el final")) << e.message;
    ASSERT_TRUE(e.detail);
    const std::string& d = *e.detail;
    EXPECT_LE(d.size(), kStderrKept.head + kStderrKept.tail + 100);
    EXPECT_TRUE(d.starts_with("remote: inicio\nremote: relleno\n")) << d.substr(0, 100);
    EXPECT_TRUE(d.ends_with("remote: relleno\nremote: rojo\xEF\xBF\xBD\nfatal: el final"))
        << d.substr(d.size() - 100);
    std::vector<std::string> notes;
    for (const auto& line : lumvane::base::split_lines(d)) {
        if (is_omission_note(line)) notes.emplace_back(line);
    }
    ASSERT_EQ(notes.size(), 1u) << d;
    // About 2.9 MB of the 3 MB are left out.
    EXPECT_TRUE(notes[0].starts_with("[… 2,8 MB") || notes[0].starts_with("[… 2,9 MB")) << notes[0];
}

// A reason printed as one line longer than the kept start still shows that
// start, cut where a character ends and never inside the account's token.
TEST(GitRunner, AReasonLongerThanTheKeptStartShowsItsStart) {
    const std::string token = "ghp_0123456789abcdefghijklmnopqrstuvwxyz";
    const std::string lead = "remote: error: ";
    struct Case {
        const char* what;
        std::string line;
        bool with_account;
        std::string first_line;
    };
    // 65,521 bytes of the kept start after the lead: its last "ñ" is cut.
    const std::string enes = repeated("\u00f1", 100000);
    // The kept start ends 10 bytes into the token.
    const std::string as(kStderrKept.head - lead.size() - 10, 'a');
    const Case cases[] = {
        {"a line of two-byte characters", lead + enes, false, lead + repeated("\u00f1", 32760)},
        {"a token at the cut", lead + as + token + std::string(100000, 'x'), true, lead + as},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lumvane::testing::write_file(dir / "printed", c.line + "\nfatal: el final\n");
        RunOptions opts;
        if (c.with_account) opts.github = GithubAccount{"AnaLumvane", token};
        auto r = system_git().run_with(
            dir.path(), alias("cat '" + (dir / "printed").string() + "' >&2; exit 1"), opts);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().detail);
        const auto lines = lumvane::base::split_lines(*r.error().detail);
        ASSERT_EQ(lines.size(), 3u) << r.error().detail->substr(0, 200);
        EXPECT_EQ(lines[0], c.first_line) << lines[0].substr(lines[0].size() - 40);
        EXPECT_TRUE(is_omission_note(lines[1])) << lines[1];
        EXPECT_EQ(lines[2], "fatal: el final");
    }
}

// A remote's line separator or right-to-left override reaches neither a
// detail nor a progress note: a view would show what follows as a line of
// git's own, or reorder it.
TEST(GitRunner, NoRemoteTextPosesAsALineOfGitsOwn) {
    TempDir dir;
    lumvane::testing::write_file(
        dir / "printed",
        "remote: Etapa: 50%\u2028 ! [rejected] main -> main (fetch first)\n"
        "remote: checks passed\u2029 ! [rejected] main -> main \u202e(tsrif hctef)\n");
    std::vector<std::string> lines;
    RunOptions opts;
    opts.progress = [&](const std::string& l) { lines.push_back(l); };
    auto r = system_git().run_with(
        dir.path(), alias("cat '" + (dir / "printed").string() + "' >&2; exit 1"), opts);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().detail);
    const std::string u = "\xEF\xBF\xBD";
    EXPECT_EQ(lines, std::vector<std::string>{"remote: Etapa: 50%" + u +
                                              " ! [rejected] main -> main (fetch first)"});
    EXPECT_EQ(*r.error().detail, "remote: Etapa: 50%" + u +
                                     " ! [rejected] main -> main (fetch first)\n" +
                                     "remote: checks passed" + u + " ! [rejected] main -> main " +
                                     u + "(tsrif hctef)");
}

TEST(GitRunner, TheOmissionNoteSaysTheSizeInSpanish) {
    const std::pair<size_t, std::string> rows[] = {
        {1, "[… 1 byte omitido …]"},
        {999, "[… 999 bytes omitidos …]"},
        {1000, "[… 1,0 kB omitidos …]"},
        {999'949, "[… 999,9 kB omitidos …]"},
        {999'950, "[… 1,0 MB omitidos …]"},
        {49'849'999, "[… 49,8 MB omitidos …]"},
        {355'000'000, "[… 355,0 MB omitidos …]"},
        {2'260'000'000, "[… 2,3 GB omitidos …]"},
    };
    for (const auto& [bytes, note] : rows) {
        EXPECT_EQ(omission_note(bytes), note);
        EXPECT_TRUE(is_omission_note(note));
        EXPECT_FALSE(is_omission_note("remote: " + note));
    }
}

// A remote that prints progress by the thousand gives the caller its first
// line at once and then at most one per interval; the last line always comes,
// at the end, as it can be shown. A line longer than any progress line never
// comes.
TEST(GitRunner, ProgressGoesOutAtMostOncePerIntervalAndTheLastLineAlways) {
    TempDir dir;
    std::vector<std::string> lines;
    RunOptions opts;
    opts.progress_every = std::chrono::hours(1);
    opts.progress = [&](const std::string& l) { lines.push_back(l); };
    auto r = system_git().run_with(
        dir.path(),
        alias("awk 'BEGIN { for (i = 1; i <= 5000; i++) printf \"Etapa: %d%%\\r\", i / 50; "
              "printf \"\\n\" }' >&2; head -c 10000 /dev/zero | tr '\\0' x >&2; "
              "printf '\\nremote: \\033[32mEtapa: 100%%, hecha.\\007\\n' >&2; "
              "head -c 10000 /dev/zero | tr '\\0' y >&2; echo >&2"),
        opts);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Etapa: 0%", "remote: Etapa: 100%, hecha.\xEF\xBF\xBD"}));
}

// What git prints after its last state ("To …", the remote's "Total …", which
// may come after the local "Receiving objects", a hook's words) never takes
// that state's place: the last progress line always goes out at the end.
TEST(GitRunner, TheLastProgressLineGoesWhateverLinesFollowIt) {
    struct Case {
        const char* what;
        std::string printed;
        int exit_code;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"a clone whose remote's total comes last",
         "Cloning into 'copia'...\n"
         "remote: Enumerating objects: 3, done.\n"
         "Receiving objects:  33% (1/3)\rReceiving objects: 100% (3/3), done.\n"
         "remote: Total 3 (delta 0), reused 0 (delta 0), pack-reused 0\n",
         0,
         {"remote: Enumerating objects: 3, done.", "Receiving objects: 100% (3/3), done."}},
        {"the first push of a branch",
         "Enumerating objects: 4, done.\n"
         "Writing objects: 100% (3/3), 234 bytes | 234.00 KiB/s, done.\n"
         "Total 3 (delta 0), reused 0 (delta 0), pack-reused 0\n"
         "To https://example.com/r.git\n"
         " * [new branch]      nueva -> nueva\n"
         "branch 'nueva' set up to track 'origin/nueva'.\n",
         0,
         {"Enumerating objects: 4, done.",
          "Writing objects: 100% (3/3), 234 bytes | 234.00 KiB/s, done."}},
        {"a refused push whose remote speaks in colons",
         "Writing objects:  50% (1/2)\n"
         "remote: error: refused: 5 files too big\n"
         "To https://example.com/r.git\n"
         "error: failed to push some refs to 'https://example.com/r.git'\n",
         1,
         {"Writing objects:  50% (1/2)"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lumvane::testing::write_file(dir / "printed", c.printed);
        std::vector<std::string> lines;
        RunOptions opts;
        opts.progress_every = std::chrono::hours(1);
        opts.progress = [&](const std::string& l) { lines.push_back(l); };
        opts.ok_codes = {1};
        auto r = system_git().run_with(dir.path(),
                                       alias("cat '" + (dir / "printed").string() + "' >&2; exit " +
                                             std::to_string(c.exit_code)),
                                       opts);
        ASSERT_TRUE(r) << r.error().debug();
        EXPECT_EQ(lines, c.sent);
    }
}

// A git that prints its next state and then waits (on the network, in a
// hook) shows that state once its interval has passed, not only at its end.
TEST(GitRunner, AHeldBackLineGoesOutWhileGitWaits) {
    TempDir dir;
    const std::filesystem::path gate = dir / "seguir";
    std::mutex m;
    std::vector<std::string> lines;
    RunOptions opts;
    opts.progress_every = std::chrono::milliseconds(50);
    opts.progress = [&](const std::string& l) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(l);
    };
    std::optional<Result<Output>> r;
    std::thread run([&] {
        r = system_git().run_with(
            dir.path(),
            alias("printf 'Etapa: 1\\nEtapa: 2\\n' >&2; n=0; while [ ! -e '" + gate.string() +
                  "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done"),
            opts);
    });
    EXPECT_TRUE(lumvane::testing::eventually([&] {
        std::lock_guard<std::mutex> g(m);
        return lines == std::vector<std::string>{"Etapa: 1", "Etapa: 2"};
    }));
    lumvane::testing::write_file(gate, "");
    run.join();
    ASSERT_TRUE(r && *r) << (r ? r->error().debug() : "");
    EXPECT_EQ(lines, (std::vector<std::string>{"Etapa: 1", "Etapa: 2"}));
}

TEST(GitRunner, OkCodesAndSignals) {
    TempDir dir;
    RunOptions opts;
    opts.ok_codes = {1};
    auto r = system_git().run_with(dir.path(), alias("exit 1"), opts);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 1);
    auto f = system_git().run_with(dir.path(), alias("exit 2"), {});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().code, ErrorCode::GitFailed);
}

TEST(GitRunner, CancelKillsALongRunEvenWhenAGrandchildHoldsThePipes) {
    TempDir dir;
    RunOptions opts;
    opts.cancel = CancelToken::make();
    Git git = system_git();
    git.drain = std::chrono::milliseconds(200);
    std::thread canceller([token = *opts.cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto r = git.run_with(dir.path(), alias("sleep 30"), opts);
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Cancelled);
    EXPECT_FALSE(r.error().detail);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(GitRunner, TimeoutKillsTheRun) {
    TempDir dir;
    RunOptions opts;
    opts.timeout = std::chrono::milliseconds(200);
    Git git = system_git();
    git.drain = std::chrono::milliseconds(100);
    auto r = git.run_with(dir.path(), alias("sleep 30"), opts);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, ErrorCode::Timeout);
    EXPECT_EQ(r.error().message, "La operación ha tardado demasiado y se ha detenido.");
}

TEST(GitRunner, CredentialsTravelOnlyThroughAPrivateRunFolder) {
    TempDir dir;
    RunOptions opts;
    opts.github = GithubAccount{"AnaLumvane", "secreto-123"};
    const std::string fill =
        "printf 'protocol=https\\nhost=github.com\\n\\n' | git credential fill";
    auto r = system_git().run_with(
        dir.path(),
        alias(fill + "; cat /proc/$PPID/cmdline | tr '\\0' ' '; echo; env; "
                     "stat -c 'folder %a' \"$(dirname \"$(git config include.path)\")\""),
        opts);
    ASSERT_TRUE(r) << r.error().debug();
    std::string out = r->text();
    EXPECT_NE(out.find("username=AnaLumvane\npassword=secreto-123\n"), std::string::npos);
    // git's command line and environment carry only the path of a
    // configuration file, never the token, the login or the helper.
    const std::string rest = out.substr(out.find("password=secreto-123") + 20);
    for (const char* shown : {"secreto-123", "AnaLumvane", "helper", "LUMVANE_GIT"}) {
        EXPECT_EQ(rest.find(shown), std::string::npos) << shown << " in " << rest;
    }
    const size_t at = rest.find("include.path=");
    ASSERT_NE(at, std::string::npos) << rest;
    const std::filesystem::path config = rest.substr(at + 13, rest.find(' ', at) - at - 13);
    // In a folder of that run alone, gone once the run is over.
    EXPECT_FALSE(config.string().starts_with("/proc/")) << config;
    EXPECT_NE(rest.find("folder 700\n"), std::string::npos) << rest;
    EXPECT_FALSE(std::filesystem::exists(config.parent_path())) << config;
    // What the run left behind with that configuration gets no credentials.
    RunOptions later;
    later.input = "protocol=https\nhost=github.com\n\n";
    auto after = system_git().run_with(
        dir.path(), {"-c", "include.path=" + config.string(), "credential", "fill"}, later);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().detail.value_or("").find("secreto-123"), std::string::npos);
}

TEST(GitRunner, NetworkRunsGetBatchModeSsh) {
    TempDir dir;
    if (std::getenv("GIT_SSH_COMMAND")) GTEST_SKIP() << "GIT_SSH_COMMAND set in this environment";
    RunOptions opts;
    opts.network = true;
    auto r = system_git().run_with(dir.path(), alias("echo \"$GIT_SSH_COMMAND\""), opts);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "ssh -o BatchMode=yes -o ConnectTimeout=20\n");
    auto local = system_git().run_with(dir.path(), alias("echo \"[$GIT_SSH_COMMAND]\""), {});
    ASSERT_TRUE(local);
    EXPECT_EQ(local->text(), "[]\n");
}

struct ClassifyCase {
    std::string stderr_text;
    std::vector<std::string> args;
    bool network;
    ErrorCode code;
    std::string message;
    // One of the repository's hooks failed (git's trace said so).
    bool hook_failed = false;
};

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, PicksKindAndMessage) {
    const auto& c = GetParam();
    Error e = classify(c.stderr_text, c.args, c.network, {}, c.hook_failed);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    ASSERT_TRUE(e.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, Classify,
    ::testing::Values(
        ClassifyCase{"CONFLICT (content): Merge conflict in a.txt\n",
                     {"merge"},
                     false,
                     ErrorCode::Conflict,
                     "Hay conflictos que debes resolver."},
        ClassifyCase{"fatal: Could Not Read Username for 'https://x'",
                     {"fetch"},
                     true,
                     ErrorCode::AuthFailed,
                     "No se pudo autenticar con el servidor remoto. Revisa tus credenciales "
                     "(llavero del sistema, token o clave SSH)."},
        ClassifyCase{"fatal: unable to access 'https://x/': Failed",
                     {"fetch"},
                     true,
                     ErrorCode::NetworkFailed,
                     "No se pudo conectar con el servidor remoto. Comprueba tu conexión."},
        ClassifyCase{"fatal: unable to access 'https://x/': Failed",
                     {"fetch"},
                     false,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `fetch`: unable to access 'https://x/': Failed"},
        ClassifyCase{"",
                     {"push"},
                     false,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `push`: error desconocido"},
        ClassifyCase{"\n  \nfatal: fatal: error: algo malo\nmás",
                     {},
                     false,
                     ErrorCode::GitFailed,
                     "Git no pudo completar ``: algo malo"},
        ClassifyCase{"fatal: Unable to create '/r/.git/index.lock': File exists.",
                     {"add"},
                     false,
                     ErrorCode::RepoBusy,
                     "Otro programa está usando el repositorio (index.lock). Espera a que termine "
                     "e inténtalo de nuevo."},
        ClassifyCase{"fatal: Unable to create '/r/no upstream/conflict/.git/index.lock': File "
                     "exists.\n\nAnother git process seems to be running in this repository",
                     {"add"},
                     false,
                     ErrorCode::RepoBusy,
                     "Otro programa está usando el repositorio (index.lock). Espera a que termine "
                     "e inténtalo de nuevo."},
        ClassifyCase{"CONFLICT (content): Merge conflict in a.txt\n",
                     {"commit"},
                     false,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `commit`: CONFLICT (content): Merge conflict in a.txt"},
        ClassifyCase{"git@github.com: Permission denied (publickey).\nfatal: Could not read from "
                     "remote repository.",
                     {"fetch"},
                     true,
                     ErrorCode::AuthFailed,
                     "No se pudo autenticar con el servidor remoto. Revisa tus credenciales "
                     "(llavero del sistema, token o clave SSH)."},
        ClassifyCase{"fatal: not a git repository (or any of the parent directories): .git",
                     {"status"},
                     false,
                     ErrorCode::NotARepository,
                     "La carpeta no es un repositorio Git."},
        // What git relays from the remote picks nothing, whatever it says.
        ClassifyCase{"remote: Permission denied (publickey).\nremote: fatal: Authentication "
                     "failed\nTo /srv/x.git\n ! [remote rejected] main -> main (pre-receive hook "
                     "declined)\nerror: failed to push some refs to '/srv/x.git'",
                     {"push"},
                     true,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `push`: failed to push some refs to '/srv/x.git'"},
        // The plain failure quotes git's own failure line, never the progress before it.
        ClassifyCase{"Enumerating objects: 13, done.\nCounting objects: 100% (13/13), "
                     "done.\nWriting objects: 100% (12/12), 1.02 KiB | 1.02 MiB/s, done.\nerror: "
                     "RPC failed; HTTP 413 curl 22 The requested URL returned error: "
                     "413\nfatal: the remote end hung up unexpectedly",
                     {"push"},
                     true,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `push`: RPC failed; HTTP 413 curl 22 The requested URL "
                     "returned error: 413"},
        // A failed hook's lines may take git's forms: none of them decides.
        ClassifyCase{"warning: Permission denied (publickey).",
                     {"commit"},
                     false,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `commit`: warning: Permission denied (publickey).",
                     true},
        ClassifyCase{"fatal: Authentication failed for 'https://x/'\nerror: failed to push some "
                     "refs to 'https://x/'",
                     {"push"},
                     true,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `push`: Authentication failed for 'https://x/'",
                     true},
        // A local remote whose folder is gone is missing, not unreachable.
        ClassifyCase{"fatal: '/srv/movido.git' does not appear to be a git repository\nfatal: "
                     "Could not read from remote repository.\n\nPlease make sure you have the "
                     "correct access rights\nand the repository exists.",
                     {"push"},
                     true,
                     ErrorCode::NotFound,
                     "La carpeta del remoto no existe o no tiene un repositorio Git."},
        // A message is a sentence: a remote's endless line is cut, never
        // inside a character.
        ClassifyCase{"fatal: a" + repeated("ñ", 400),
                     {"push"},
                     true,
                     ErrorCode::GitFailed,
                     "Git no pudo completar `push`: a" + repeated("ñ", 149) + "…"},
        ClassifyCase{"fatal: repository '/srv/movido' does not exist",
                     {"clone"},
                     true,
                     ErrorCode::NotFound,
                     "La carpeta del remoto no existe o no tiene un repositorio Git."}));

// The start-up probe: a program that never answers is given up after its
// limit; the system's git answers with its version.
TEST(GitProbe, AnswersOrGivesUpAfterItsLimit) {
    TempDir dir;
    const auto silent = dir / "git";
    lumvane::testing::write_file(silent, "#!/bin/sh\nexec sleep 100000\n");
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(probe(silent, std::chrono::milliseconds(200)));
    auto found = probe(lumvane::testing::system_git_path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, lumvane::testing::system_git_path());
    EXPECT_EQ(found->version, lumvane::testing::system_git_version());
}

TEST(GitVersion, AtLeast238) {
    for (auto v : {"2.38.0", "3.0", "2.39.5 (Apple Git-146)", "2.100"}) {
        EXPECT_TRUE(version_at_least_2_38(v)) << v;
    }
    for (auto v : {"2.37.9", "2", "", "1.99", "99999999999.1"}) {
        EXPECT_FALSE(version_at_least_2_38(v)) << v;
    }
}
