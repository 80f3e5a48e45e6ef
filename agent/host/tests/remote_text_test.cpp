// What a remote prints reaches the window bounded and clean: a refused push
// says so with the remote's first and last words and how much was left out,
// however much the remote printed; a flood of progress becomes a few notes a
// second; no control character of the remote's reaches an answer; and the
// engine's memory stays near its idle size throughout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/git/git.h"
#include "remote_fixture.h"

using namespace remote_fixture;
using lumvane::testing::write_file;

namespace {

class RemoteText : public RemoteFixture {};

// The engine's peak resident memory so far, in KiB.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

// A control character other than tab and line feed: C0, DEL or C1.
bool has_control(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            return true;
        }
    }
    return false;
}

// What a request brought back: its answer line, as it came, and the progress
// notes sent for it before, and how long it took.
struct Answered {
    std::string line;
    json answer;
    std::vector<json> notes;
    double seconds = 0;
};

Answered ask(EngineProcess& e, const std::string& id, const std::string& method,
             const json& params) {
    Answered a;
    const auto started = std::chrono::steady_clock::now();
    e.request(id, method, params);
    for (;;) {
        auto line = e.read_line(std::chrono::seconds(120));
        if (!line) throw std::runtime_error("no answer to " + method);
        json message = json::parse(*line);
        if (message.contains("id") && message["id"] == id) {
            a.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            a.line = std::move(*line);
            a.answer = std::move(message);
            return a;
        }
        if (message.value("method", "") == "operation.progress") a.notes.push_back(message);
    }
}

// Progress goes out at most four times a second, plus the last line.
void expect_few_notes(const Answered& a) {
    EXPECT_LE(a.notes.size(), static_cast<size_t>(a.seconds * 4) + 3)
        << a.notes.size() << " notes in " << a.seconds << " s";
    for (const auto& n : a.notes) {
        EXPECT_FALSE(has_control(n["params"]["message"].get<std::string>())) << n.dump();
    }
}

void make_hook(const fs::path& file, const std::string& body) {
    write_file(file, "#!/bin/sh\ncat >/dev/null\n" + body);
    fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace

TEST_F(RemoteText, ARefusedPushSaysSoInBoundedTextWhateverTheRemotePrints) {
    const std::string refused = "El remoto rechazó la subida. Su motivo está en los detalles.";
    // What every refusal below ends with: colour, a bell and a C1 control
    // (CSI) in a line of the remote's, then its reason.
    const std::string last_words =
        "printf 'Color \\033[31mrojo\\033[0m, timbre \\007 y C1 \\302\\233.\\n' >&2\n"
        "echo 'Por política, main no acepta cambios.' >&2\nexit 1\n";
    const std::string said_last =
        "remote: Color rojo, timbre \xEF\xBF\xBD y C1 \xEF\xBF\xBD.\n"
        "remote: Por política, main no acepta cambios.\n"
        "! [remote rejected] main -> main (pre-receive hook declined)";
    struct Row {
        const char* what;
        std::string hook;
    };
    const Row rows[] = {
        {"10 MB of lines",
         "echo 'Primera línea del remoto.' >&2\n"
         "yes 'Aviso del remoto: comprobando cada objeto con mucho cuidado, uno por uno.' | "
         "head -c 10000000 >&2\necho >&2\n" +
             last_words},
        {"one line of 1 MB",
         "echo 'Primera línea del remoto.' >&2\n"
         "head -c 1000000 /dev/zero | tr '\\0' x >&2\necho >&2\n" +
             last_words},
    };
    auto& e = start();
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path remote = bare("refusing-" + std::to_string(++n));
        make_hook(remote / "hooks/pre-receive", row.hook);
        git_ok(work, {"remote", "add", "r" + std::to_string(n), "file://" + remote.string()});
        const long before = peak_kib(e.pid());
        const Answered a = ask(e, "push-" + std::to_string(n), "remote.push",
                               with_repo({{"remote", "r" + std::to_string(n)}}));
        const long peak = peak_kib(e.pid());

        expect_error(a.answer, "GIT_FAILED", refused);
        // A few hundred KB at most, whatever the remote printed.
        EXPECT_LE(a.line.size(), 300u * 1024);
        const std::string detail = a.answer["error"]["data"].value("detail", "");
        EXPECT_TRUE(detail.starts_with("remote: Primera línea del remoto.\n"))
            << detail.substr(0, 200);
        EXPECT_TRUE(detail.ends_with(said_last))
            << detail.substr(detail.size() - std::min<size_t>(detail.size(), 300));
        size_t notes = 0;
        for (const auto& line : lumvane::base::split_lines(detail)) {
            if (lumvane::core::is_omission_note(line)) ++notes;
        }
        EXPECT_EQ(notes, 1u) << detail.substr(0, 300);
        EXPECT_FALSE(has_control(a.line)) << "the answer line as sent";
        EXPECT_FALSE(has_control(detail));
        expect_few_notes(a);
        // Within a few tens of MB of what the engine held before.
        EXPECT_LE(peak - before, 32 * 1024) << before << " KiB before, " << peak << " KiB at peak";
    }
}

TEST_F(RemoteText, AFloodOfProgressSendsAFewNotesASecondEndingWithTheLastState) {
    publish_to_origin();
    // The remote's side prints 5 MB of progress before it serves the fetch.
    const fs::path upload_pack = dir / "upload-pack";
    write_file(upload_pack,
               "#!/bin/sh\n"
               "awk 'BEGIN { for (i = 1; i <= 125000; i++) printf \"Receiving objects: %3d%% "
               "(%d/125000)\\r\", i * 100 / 125000, i; "
               "printf \"Receiving objects: 100%% (125000/125000), done.\\n\" }' >&2\n"
               "exec git-upload-pack \"$@\"\n");
    fs::permissions(upload_pack, fs::perms::owner_all, fs::perm_options::add);
    git_ok(work, {"config", "remote.origin.uploadpack", upload_pack.string()});
    auto& e = start();
    const long before = peak_kib(e.pid());
    const Answered a = ask(e, "fetch", "remote.fetch", with_repo());
    ASSERT_TRUE(a.answer.contains("result")) << a.line.substr(0, 1000);
    ASSERT_GE(a.notes.size(), 2u);
    expect_few_notes(a);
    EXPECT_EQ(a.notes.front()["params"]["message"], "Receiving objects:   0% (1/125000)");
    EXPECT_EQ(a.notes.back()["params"]["message"],
              "Receiving objects: 100% (125000/125000), done.");
    EXPECT_EQ(a.notes.back()["params"]["percent"], 100);
    EXPECT_LE(peak_kib(e.pid()) - before, 32 * 1024);
}
