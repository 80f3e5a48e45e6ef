// The facade's pure rules: guard rails, the git-writing test, item cutting
// and the event watcher's coalescing and resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "assistant/account/preferences.h"
#include "assistant/service/claude.h"
#include "assistant/service/guards.h"
#include "assistant/service/mapping.h"
#include "assistant/service/state.h"
#include "testing/temp_dir.h"

using namespace lumvane::assistant::service;
using namespace lumvane::assistant::service;
using lumvane::assistant::chat::model::State;
using lumvane::base::json;
namespace fs = std::filesystem;
namespace item = lumvane::assistant::transcripts::item;
using namespace std::chrono_literals;

namespace {

// Checks the condition every 10 ms, at most 3000 times (about 30 seconds), and once more at the
// end. A condition that already holds costs no wait.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

}  // namespace

TEST(Guards, RefusedPatternsAndTheConflictMessage) {
    // The order matters: these 20 must be the first entries of git_forbidden(), and the forms
    // built from them follow.
    const std::vector<std::string> plain = {
        "Bash(git commit:*)", "Bash(git push:*)", "Bash(git pull:*)", "Bash(git merge:*)",
        "Bash(git rebase:*)", "Bash(git reset:*)", "Bash(git checkout:*)", "Bash(git switch:*)",
        "Bash(git stash:*)", "Bash(git tag:*)", "Bash(git branch -d:*)", "Bash(git branch -D:*)",
        // The destructive forms of otherwise harmless subcommands.
        "Bash(git branch --delete:*)", "Bash(git branch -f:*)", "Bash(git branch --force:*)",
        "Bash(git update-ref -d:*)", "Bash(git clean -*f*)", "Bash(git restore:*)",
        "Bash(git reflog expire:*)", "Bash(git gc *--prune=now*)"};
    const std::vector<std::string> patterns = git_forbidden();
    // An ASSERT, because the iterators below step plain.size() entries into the vector and a
    // shorter one must stop the test here.
    ASSERT_GE(patterns.size(), plain.size());
    EXPECT_EQ(std::vector<std::string>(patterns.begin(), patterns.begin() + plain.size()), plain);
    // Then each form again after git's global options: a prefix form as the
    // command's end or followed by more words, a form with a "*" as it is.
    const std::vector<std::string> after_options(patterns.begin() + plain.size(), patterns.end());
    for (const char* p : {"Bash(git -* push)", "Bash(git -* push *)", "Bash(git -* branch -D)",
                          "Bash(git -* branch -D *)", "Bash(git -* reset)", "Bash(git -* reset *)",
                          "Bash(git -* clean -*f*)", "Bash(git -* gc *--prune=now*)"})
        EXPECT_NE(std::find(after_options.begin(), after_options.end(), p), after_options.end())
            << p;
    // Of the 20 patterns, 18 are prefix forms and give two entries each; the two with a "*" inside
    // (clean and gc) give one. That is 36 + 2 = 38, or 2 * 20 - 2. A new pattern with an inner "*"
    // changes the 2 as well.
    EXPECT_EQ(after_options.size(), 2 * plain.size() - 2);

    // File names go in as they are, with spaces and accented letters, one to a line.
    const std::string m = conflicts_message({"a b.txt", "ñandú.md"});
    EXPECT_TRUE(
        m.starts_with("Hay una fusión de git en curso con conflictos en estos archivos:\n"
                      "- a b.txt\n- ñandú.md\n\nResuelve cada conflicto editando el "
                      "archivo: quita los marcadores <<<<<<<, ======= y >>>>>>> y"));
    EXPECT_TRUE(m.ends_with("qué hiciste en cada archivo.")) << m;
}

TEST(GitWrites, CommandLinesThatWriteAndThatDoNot) {
    // Builds the tool input as JSON text, so quotes and tabs inside a command are escaped properly
    // before git_writes parses it.
    auto bash = [](const std::string& command) {
        return git_writes("Bash", json{{"command", command}}.dump());
    };
    // The later rows show how wide the test is: a git word inside a quoted shell string or after
    // xargs counts, abbreviated options such as "--del" count, and the rm row counts though it
    // never runs git.
    for (const char* c :
         {"git commit -m x", "git -C /repo push", "cd /x && git pull", "sudo git reset --hard",
          "FOO=1 git stash", "/usr/bin/git tag release", "git -c user.name=x commit",
          "git --no-pager checkout main", "echo $(git merge dev)", "'git' 'rebase' main",
          "git branch -D old", "ls; git\tswitch x", "git branch --delete x",
          // A git word followed by a refused subcommand anywhere in the text.
          "xargs git commit", "sh -c 'git push'", "$(which git) push", "git restore .",
          "git clean -fdx", "git update-ref -d refs/heads/x",
          // Any git command that is not a known read, and paths inside `.git`.
          "git restore --staged .", "git branch nueva", "git branch --del --forc x",
          "git config --remove-sec user", "rm .git/index.lock"})
        EXPECT_TRUE(bash(c)) << c;
    // Known reads and other programs' names stay false, and so does git with no subcommand or an
    // empty quoted one.
    for (const char* c : {"git status", "git -C /repo log", "git branch", "git branch --list",
                          "gitk", "mygit commit", "git '' commit", "", "git"})
        EXPECT_FALSE(bash(c)) << c;
    // Unparsable text and a command that is a number both answer false without throwing. The next
    // two rows fix the tool name: "bash" in lower case and "Write" are not looked into.
    EXPECT_FALSE(git_writes("Bash", "no es json"));
    EXPECT_FALSE(git_writes("Bash", R"({"command": 3})"));
    EXPECT_FALSE(git_writes("bash", json{{"command", "git commit"}}.dump()));
    EXPECT_FALSE(git_writes("Write", json{{"command", "git commit"}}.dump()));
}

TEST(Mapping, LimitsOfEachKind) {
    // Cuts between characters, never inside one: two characters of "ñañá" are three bytes, since
    // "ñ" takes two.
    EXPECT_EQ(mapping::clip("ñañá", 2), "ña");
    EXPECT_EQ(mapping::clip("ab", 5), "ab");

    // Takes each item through both steps, map_to and then to_json, so the limits are checked on
    // the JSON that comes out.
    auto json_of = [](item::ChatItem i) { return mapping::to_json(mapping::map_to(i, "t")); };
    // One more than the 100000 characters allowed.
    const std::string long_(100001, 'a');
    EXPECT_EQ(json_of(item::User{"u", long_})["text"].get<std::string>().size(), 100000u);
    // A cut answer is marked; one that fits is not.
    const json cut = json_of(item::Assistant{"a", long_});
    EXPECT_EQ(cut["text"].get<std::string>().size(), 100000u);
    // The default of false makes a missing mark fail this check instead of throwing.
    EXPECT_EQ(cut.value("truncated", false), true);
    // Dropping one character leaves exactly 100000, the longest answer that goes through whole.
    EXPECT_FALSE(json_of(item::Assistant{"a", long_.substr(1)}).contains("truncated"));
    // This text is cut too, but only assistant items carry the mark.
    EXPECT_FALSE(json_of(item::User{"u", long_}).contains("truncated"));

    // The last field is the expected size in bytes. The ending "\n…" is 4 bytes, one for the line
    // break and three for the ellipsis.
    struct Output {
        size_t chars;
        bool truncated;
        std::string end;
        size_t long_;
    };
    // 4000 characters fit and get no mark; 4001 are cut to 4000 and marked, 4004 bytes; 10 flagged
    // as truncated beforehand are marked without being cut, 14 bytes.
    for (const Output& s : {Output{4000, false, "a", 4000}, Output{4001, false, "\n…", 4004},
                            Output{10, true, "\n…", 14}}) {
        item::Tool t{"toolu_1", "Bash", "ls"};
        t.output = item::ToolOutput{std::string(s.chars, 'a')};
        t.output->truncated = s.truncated;
        const std::string out = json_of(t)["output"];
        EXPECT_EQ(out.size(), s.long_) << s.chars;
        EXPECT_TRUE(out.ends_with(s.end)) << s.chars;
    }

    item::Tool images{"toolu_2", "Read", "x"};
    images.output = item::ToolOutput{""};
    // Seven images are reported as 4, the highest number given, and the empty text produces no
    // "output" key.
    images.output->images = std::vector<std::string>(7, "i.png");
    json j = json_of(images);
    EXPECT_FALSE(j.contains("output"));
    EXPECT_EQ(j["images"], 4);
    EXPECT_EQ(j["toolUseId"], "toolu_2");

    // The remaining field is how many lines must survive; gaps_at_end adds Gap lines after the
    // normal ones.
    struct Edit {
        size_t lines;
        size_t long_;
        size_t gaps_at_end;
        size_t remaining;
    };
    // Each case meets a different rule: the line limit (350 to 300), the limit on total text (30
    // lines of 2000 characters, 60000, out of 40), the removal of gaps at the end (7 lines to 5),
    // and the limit on one line (2500 to 2000, with the line itself kept).
    for (const Edit& e :
         {Edit{350, 1, 0, 300}, Edit{40, 2000, 0, 30}, Edit{5, 3, 2, 5}, Edit{1, 2500, 0, 1}}) {
        item::Tool t{"toolu_3", "Edit", "f"};
        t.edit = item::FileEdit{"f.txt", 9, 8, {}};
        for (size_t i = 0; i < e.lines; ++i)
            t.edit->lines.push_back(
                {lumvane::assistant::cli::diff::LineKind::Added, std::string(e.long_, 'x')});
        for (size_t i = 0; i < e.gaps_at_end; ++i)
            t.edit->lines.push_back({lumvane::assistant::cli::diff::LineKind::Gap, ""});
        json edit = json_of(t)["edit"];
        EXPECT_EQ(edit["lines"].size(), e.remaining) << e.lines;
        // The count comes from the FileEdit's own number, so cutting lines does not lower it.
        EXPECT_EQ(edit["added"], 9);
        EXPECT_LE(edit["lines"][0]["text"].get<std::string>().size(), 2000u);
    }
    item::Tool without_path{"toolu_4", "Edit", "f"};
    // With no path there is no "edit" key, although the added count is not zero.
    without_path.edit = item::FileEdit{"", 1, 0, {}};
    EXPECT_FALSE(json_of(without_path).contains("edit"));

    item::Question q{"q", std::vector<std::string>(12, "¿?"), std::nullopt};
    // Twelve questions are cut to ten.
    EXPECT_EQ(json_of(q)["questions"].size(), 10u);
    // A duration below zero comes out as 0.
    EXPECT_EQ(json_of(item::TurnSummary{"d", -5})["durationMs"], 0);
    EXPECT_EQ(json_of(item::Notice{"n", "x", false})["level"], "warning");
}

TEST(Mapping, AttachmentsSplitOutOfTheText) {
    // In the expected values, null attachments stand for a missing key, which the last check of
    // the loop turns into null for the comparison.
    struct Case {
        std::string text;
        std::string remains;
        json attachments;
    };
    const std::string m = "\n\nArchivos adjuntos:\n";
    // The block is split off only if every line in it is an absolute path once trimmed; a Windows
    // drive path counts as one. One relative or empty line, or no lines, leaves the text whole. In
    // the second case the earlier heading stays in the text, because the search takes the last
    // one.
    for (const Case& c :
         std::vector<Case>{{"hola" + m + "/a/b.txt\n /c d ", "hola", json{"/a/b.txt", "/c d"}},
                           {"x" + m + "/p" + m + "C:\\w.txt", "x" + m + "/p", json{"C:\\w.txt"}},
                           {"hola" + m + "rel.txt", "hola" + m + "rel.txt", nullptr},
                           {"hola" + m + "/a\n", "hola" + m + "/a\n", nullptr},
                           {"hola" + m, "hola" + m, nullptr}}) {
        json j{{"kind", "user"}, {"id", "u"}, {"text", c.text}};
        // Edits the JSON in place: on success it shortens "text" and adds "attachments".
        mapping::split_attachments(j);
        EXPECT_EQ(j["text"], c.remains);
        EXPECT_EQ(j.contains("attachments") ? j["attachments"] : json(nullptr), c.attachments);
    }
}

// The watcher against a model made the way the factory makes it, with a
// pause long enough that a burst of changes lands inside one.
class Watcher : public ::testing::Test {
  protected:
    void SetUp() override {
        Config config{"/bin/true", {}, dir.path() / "casa", dir.path() / "datos", {}};
        auto prefs = std::make_shared<lumvane::assistant::account::preferences::FileDefaults>(
            dir.path() / "p.json");
        {
            // Creating the model needs the runtime entered on this thread; the inner block keeps
            // that to the one call.
            lumvane::base::rt::Enter inside(runtime.handle());
            model.emplace(create_model(config, prefs));
        }
        // The watcher gets a weak handle, so the fixture's optional is what owns the model. The
        // subscription is taken here, before any test changes the state, so that no change is
        // missed.
        task = runtime.handle().spawn(watch(
            "c", model->weak(), model->subscribe(), dates, seq,
            [this](json e) {
                // Runs on a worker thread, while how_many and last_one read from the test thread.
                std::lock_guard lock(mutex);
                events.push_back(std::move(e));
            },
            400ms));
    }
    // The task holds a callback into this fixture, so its abort is requested before the members
    // are destroyed.
    void TearDown() override { task.abort(); }

    size_t how_many() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    // Returns a copy made under the lock, so later events cannot alter what a test is checking.
    // The list must not be empty.
    json last_one() {
        std::lock_guard lock(mutex);
        return events.back();
    }
    // Pass the running total, not the number of new events: the tests call it with 1, 2, 3 and so
    // on. The sleep outlasts the 400 ms pause, so one event too many shows up in the second check.
    json await_for(size_t n) {
        EXPECT_TRUE(eventually([&] { return how_many() >= n; }));
        std::this_thread::sleep_for(500ms);  // nothing more may follow
        EXPECT_EQ(how_many(), n);
        return last_one();
    }

    lumvane::testing::TempDir dir;
    // Member order matters: the model and the task come later and so are destroyed before the
    // runtime they use.
    lumvane::base::rt::Runtime runtime{{.name = "prueba", .workers = 2}};
    std::optional<ChatModel> model;
    std::shared_ptr<chat::Dates> dates = std::make_shared<chat::Dates>();
    // Shared with the watcher; from 0, the first event is numbered 1.
    std::shared_ptr<std::atomic<uint64_t>> seq = std::make_shared<std::atomic<uint64_t>>(0);
    std::mutex mutex;
    std::vector<json> events;
    lumvane::base::rt::Task task;
};

TEST_F(Watcher, CoalescesAndResets) {
    // A burst of ten changes, each under its own call, which must arrive as one event.
    for (int i = 0; i < 10; ++i)
        model->with([&](State& e) { e.items.push_back(item::User{"u" + std::to_string(i), "x"}); });
    json e = await_for(1);
    EXPECT_EQ(e["seq"], 1);
    // Nothing was sent before, so the first event replaces the list instead of adding to it.
    EXPECT_EQ(e["items"]["reset"], true);
    EXPECT_EQ(e["items"]["items"].size(), 10u);
    // A key added to or removed from the state has to be matched here and in the fresh-chat test.
    EXPECT_EQ(e["state"].size(), 21u);

    // A state-only change: no "items".
    model->with([](State& e) { e.streaming_text = "hola"; });
    e = await_for(2);
    EXPECT_EQ(e["seq"], 2);
    EXPECT_FALSE(e.contains("items"));
    EXPECT_EQ(e["state"]["streamingText"], "hola");

    // Appended and changed items only.
    model->with([](State& e) {
        // After this the list holds 11 items. The event carries only "u3" and "a", in list order,
        // though "a" was added before "u3" was changed.
        e.items.push_back(item::Assistant{"a", "r"});
        std::get<item::User>(e.items[3]).text = "cambiado";
    });
    e = await_for(3);
    EXPECT_EQ(e["items"]["reset"], false);
    ASSERT_EQ(e["items"]["items"].size(), 2u);
    EXPECT_EQ(e["items"]["items"][0]["id"], "u3");
    EXPECT_EQ(e["items"]["items"][1]["id"], "a");
    // Times stay those first seen.
    const std::string at = e["items"]["items"][0]["at"];
    // A UTC time with exactly three decimals and a final "Z".
    EXPECT_TRUE(std::regex_match(at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));

    // A shorter list, then a raised generation, reset.
    model->with([](State& e) { e.items.pop_back(); });
    // Going from 11 items to 10 cannot be told by sending changed items, so the full list goes
    // out.
    e = await_for(4);
    EXPECT_EQ(e["items"]["reset"], true);
    EXPECT_EQ(e["items"]["items"].size(), 10u);
    model->with([](State& e) { ++e.items_generation; });
    // The items are the same as before; raising items_generation is enough to send them all again.
    e = await_for(5);
    EXPECT_EQ(e["items"]["reset"], true);
    // Even after two resets "u3" has the time it was given earlier, not a new one.
    EXPECT_EQ(e["items"]["items"][3]["at"], at);
}

TEST_F(Watcher, StateKeysOfAFreshChat) {
    const json s = state_json(*model);
    // Read straight from the model, without waiting for the watcher. The keys are all there from
    // the start, with null where there is no value yet.
    EXPECT_EQ(s.size(), 21u);
    EXPECT_EQ(s["sessionId"], nullptr);
    EXPECT_EQ(s["untrustedSettings"], false);
    EXPECT_EQ(s["activity"], "idle");
    EXPECT_EQ(s["contextFraction"], nullptr);
    EXPECT_EQ(s["runStartedAtMs"], nullptr);
    // Sets up competing conditions at once: more tokens than the window holds, and a hint together
    // with a pending prompt.
    model->with([](State& e) {
        e.model_id = "m";
        e.context_tokens = 500;
        e.context_windows["m"] = 100;
        e.running = true;
        e.activity_hint = 0;
        e.permission_prompts.push_back({"r", "Bash", "git push", R"({"command":"git push"})"});
    });
    const json t = state_json(*model);
    // 500 / 100 is 5, brought down to 1.0.
    EXPECT_EQ(t["contextFraction"], 1.0);
    // The prompt takes precedence over the hint.
    EXPECT_EQ(t["activity"], "waitingPermission");
    // The prompt's command is "git push", which git_writes counts as writing.
    EXPECT_EQ(t["permission"]["gitWrite"], true);
    model->with([](State& e) {
        e.permission_prompts.clear();
        e.context_windows["m"] = 0;
    });
    // Only the prompt was removed; the run and its hint of 0 remain, and they now decide the
    // activity.
    EXPECT_EQ(state_json(*model)["activity"], "compacting");
    // A window of 0 cannot be divided by, so the fraction is null, while contextWindow below keeps
    // the 0.
    EXPECT_EQ(state_json(*model)["contextFraction"], nullptr);
    EXPECT_EQ(state_json(*model)["contextWindow"], 0);
}
