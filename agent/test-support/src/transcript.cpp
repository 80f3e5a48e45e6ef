/*
 * Plays a text file of requests and expected answers against the engine program. play_transcript
 * reads the whole file first, creates its fixtures in a temporary folder, starts the engine and
 * lets play_steps send and compare line by line. A value bound to "<name>" in one answer is put
 * into later requests and must be the same wherever that name is expected again. Faults in the
 * file travel as Malformed exceptions; a wrong answer is recorded as a test failure and ends the
 * play.
 */
#include "testing/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "base/json.h"
#include "testing/engine_process.h"
#include "testing/git_fixture.h"
#include "testing/temp_dir.h"

namespace lumvane::testing {

namespace {

using base::json;
namespace fs = std::filesystem;

// Send comes from lines with ">" or ">text", Expect from "<", and ExpectAnyOrder from "<~".
enum class Kind { Send, Expect, ExpectAnyOrder };

struct Step {
    Kind kind;
    std::string text;  // with ${…} already expanded
    int line;
};

struct Fixture {
    std::string kind;  // "folder" or "repo"
    std::string name;  // a path inside the temporary folder
};

// Filled completely before the engine starts, so a fault on the last line is reported before
// anything is sent.
struct Transcript {
    std::vector<Fixture> fixtures;
    std::vector<Step> steps;
};

// A fault of the transcript file itself.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Cuts off the outer quotes because the text goes inside a string that the transcript already
// quotes: a"b becomes a\"b.
std::string json_escaped(const std::string& text) {
    std::string quoted = base::dump_compact(json(text));
    return quoted.substr(1, quoted.size() - 2);
}

// Expands ${TMP} (JSON-escaped, without quotes) and ${repeat N TEXT}.
std::string expand(const std::string& text, const fs::path& tmp) {
    std::string out;
    size_t at = 0;
    for (size_t open; (open = text.find("${", at)) != std::string::npos;) {
        out.append(text, at, open - at);
        size_t close = text.find('}', open + 2);
        if (close == std::string::npos) throw Malformed("«${» without its «}»");
        const std::string inner = text.substr(open + 2, close - open - 2);
        if (inner == "TMP") {
            out += json_escaped(tmp.string());
        } else if (inner.starts_with("repeat ")) {
            // Position 7 is just after "repeat ". For "repeat 3 ab" the space is at 8, the count
            // is 3 and the result is "ababab". The text may hold spaces but ends at the first
            // closing brace, and it is not expanded again.
            size_t space = inner.find(' ', 7);
            if (space == std::string::npos) throw Malformed("expected ${repeat COUNT TEXT}");
            size_t count = 0;
            auto [end, ec] = std::from_chars(inner.data() + 7, inner.data() + space, count);
            // The number must reach right up to the space, so "3x" is refused and not read as 3.
            if (ec != std::errc() || end != inner.data() + space) {
                throw Malformed("expected ${repeat COUNT TEXT}");
            }
            for (size_t i = 0; i < count; ++i) out.append(inner, space + 1);
        } else {
            throw Malformed("unknown ${" + inner + "}");
        }
        at = close + 1;
    }
    out.append(text, at);
    return out;
}

// Decides what counts as a placeholder: a letter, then letters, digits or underscores. Strings
// such as "<1>" or "<a b>" stay ordinary text.
bool is_name(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// The name of a placeholder string "<name>", if `v` is one.
std::optional<std::string> placeholder(const json& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() < 3 || s.front() != '<' || s.back() != '>') return std::nullopt;
    std::string name = s.substr(1, s.size() - 2);
    if (!is_name(name)) return std::nullopt;
    return name;
}

bool has_placeholder(const json& v) {
    if (placeholder(v)) return true;
    if (v.is_structured()) {
        // Looping over an object visits its values, so a key that looks like a placeholder does
        // not count as one.
        for (const auto& item : v) {
            if (has_placeholder(item)) return true;
        }
    }
    return false;
}

using Captures = std::map<std::string, json>;

// Where `actual` first differs from `expected` (a JSON pointer and a reason),
// or nothing when it matches; captures are bound on the way.
std::optional<std::string> first_difference(const json& expected, const json& actual,
                                            Captures& captures, const std::string& where) {
    const std::string at = where.empty() ? "/" : where;
    if (auto name = placeholder(expected)) {
        // The names any and text only test the value and bind nothing: any takes everything, even
        // null, while text wants a non-empty string.
        if (*name == "any") return std::nullopt;
        if (*name == "text") {
            if (actual.is_string() && !actual.get_ref<const std::string&>().empty()) {
                return std::nullopt;
            }
            return at + ": not a non-empty text";
        }
        // emplace binds a new name and leaves a known one alone. With "<id>" expected twice, the
        // values 7 and 7 match, but 7 and 8 do not.
        auto [it, fresh] = captures.emplace(*name, actual);
        if (fresh || it->second == actual) return std::nullopt;
        return at + ": <" + *name + "> was " + base::dump_compact(it->second) + " before";
    }
    if (expected.is_object()) {
        if (!actual.is_object()) return at + ": not an object";
        // The first loop finds missing or different members, the second finds extra ones. Both are
        // needed for an exact match; the order of the keys does not matter.
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) return where + "/" + key + ": missing";
            if (auto m = first_difference(value, actual[key], captures, where + "/" + key))
                return m;
        }
        for (const auto& [key, value] : actual.items()) {
            if (!expected.contains(key)) return where + "/" + key + ": not expected";
        }
        return std::nullopt;
    }
    if (expected.is_array()) {
        if (!actual.is_array()) return at + ": not a list";
        // Lists must agree in length and order; the any-order rule applies to whole lines, not to
        // list items.
        if (actual.size() != expected.size()) return at + ": another length";
        for (size_t i = 0; i < expected.size(); ++i) {
            auto m =
                first_difference(expected[i], actual[i], captures, where + "/" + std::to_string(i));
            if (m) return m;
        }
        return std::nullopt;
    }
    if (expected == actual) return std::nullopt;
    return at + ": another value";
}

// Why an answer line does not match its expected line, or nothing. A line
// without placeholders must be the same bytes; one with placeholders the
// same JSON value, placeholders aside. Captures change only on a match.
std::optional<std::string> compare(const std::string& expected_text, const std::string& actual_text,
                                   Captures& captures) {
    // Cannot fail here, since read_transcript accepted only expected lines that are valid JSON.
    json expected = json::parse(expected_text);
    if (!has_placeholder(expected)) {
        if (actual_text == expected_text) return std::nullopt;
        return std::string("another line");
    }
    // This form of parse reports bad JSON as a discarded value, so a broken answer becomes a
    // mismatch and not an exception.
    json actual = json::parse(actual_text, nullptr, false);
    if (actual.is_discarded()) return std::string("the answer is not JSON");
    // A comparison can bind names before it meets a difference. play_steps tries one expected line
    // on several answers, and names left by a failed try would spoil the next one.
    Captures trial = captures;
    if (auto where = first_difference(expected, actual, trial, "")) return where;
    captures = std::move(trial);
    return std::nullopt;
}

// Replaces each "<name>" of a request line, quotes included, by the value
// captured under that name.
std::string with_captures(const std::string& text, const Captures& captures) {
    std::string out;
    size_t at = 0;
    for (size_t open; (open = text.find("\"<", at)) != std::string::npos;) {
        size_t close = text.find(">\"", open + 2);
        // Without a closing mark the rest of the line is copied as it stands, after the loop.
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 2, close - open - 2);
        // Not a placeholder: the two opening characters are copied and the search goes on right
        // behind them, so a real placeholder later in the line is still found.
        if (!is_name(name)) {
            out.append(text, at, open + 2 - at);
            at = open + 2;
            continue;
        }
        auto it = captures.find(name);
        // This also refuses "<any>" and "<text>" in a request, because those names are never
        // bound.
        if (it == captures.end()) throw Malformed("nothing captured as <" + name + "> yet");
        out.append(text, at, open - at);
        // The surrounding quotes were part of the match, and the dumped value brings its own if it
        // is a string: {"id":"<n>"} becomes {"id":7} for the number 7 and {"id":"x"} for the text
        // x.
        out += base::dump_compact(it->second);
        at = close + 2;
    }
    out.append(text, at);
    return out;
}

// Reads the file line by line and expands ${…} at once, while "<name>" stays in the text until
// play time, when its value is known. Any malformed line stops the reading.
Transcript read_transcript(const fs::path& file, const fs::path& tmp) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Malformed("cannot read " + file.string());
    Transcript t;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            if (line.empty() || line.starts_with("#")) continue;
            if (line.starts_with("@")) {
                if (!t.steps.empty()) throw Malformed("fixtures come before the first line sent");
                size_t space = line.find(' ');
                // For "@repo demo" the space is at 5, so the kind is the 4 characters after the @
                // and the name is "demo". Without a space the name is empty and the check below
                // refuses the line.
                Fixture f{line.substr(1, space == std::string::npos ? space : space - 1),
                          space == std::string::npos ? "" : line.substr(space + 1)};
                if ((f.kind != "folder" && f.kind != "repo") || f.name.empty()) {
                    throw Malformed("expected «@folder NAME» or «@repo NAME»");
                }
                t.fixtures.push_back(std::move(f));
            } else if (line == ">") {
                // A bare ">" sends an empty line.
                t.steps.push_back({Kind::Send, "", number});
            } else if (line.starts_with("> ")) {
                t.steps.push_back({Kind::Send, expand(line.substr(2), tmp), number});
            } else if (line.starts_with(">text ")) {
                // The string is sent decoded, so a request can hold characters that are hard to
                // write in the file, or text that is not JSON at all. Text that fails to parse is
                // not a string either and is refused by the same check.
                json text = json::parse(expand(line.substr(6), tmp), nullptr, false);
                if (!text.is_string()) throw Malformed("«>text» takes one JSON string");
                t.steps.push_back({Kind::Send, text.get<std::string>(), number});
            } else if (line.starts_with("< ") || line.starts_with("<~ ")) {
                const bool any_order = line[1] == '~';
                std::string text = expand(line.substr(any_order ? 3 : 2), tmp);
                // Checked while the line number is at hand, and so that compare can rely on it.
                if (!json::accept(text)) throw Malformed("the expected line is not JSON");
                t.steps.push_back(
                    {any_order ? Kind::ExpectAnyOrder : Kind::Expect, std::move(text), number});
            } else {
                throw Malformed("a line must start with #, @, >, < or <~");
            }
        } catch (const Malformed& e) {
            // Adds the file name and line number to faults thrown by this loop or by expand, which
            // does not know them.
            throw Malformed(file.filename().string() + ":" + std::to_string(number) + ": " +
                            e.what());
        }
    }
    return t;
}

void make_fixtures(const std::vector<Fixture>& fixtures, const fs::path& tmp) {
    for (const auto& f : fixtures) {
        const fs::path where = tmp / f.name;
        if (f.kind == "folder") {
            fs::create_directories(where);
        } else {
            init_repo(where);
            // git fixes the names and dates of the commit, so its id stays the same from run to
            // run.
            commit_files(where, {{"LEEME.txt", "hola\n"}}, "Primer commit");
        }
    }
}

// Plays the steps; false after the first failure (later lines would only
// repeat it).
bool play_steps(EngineProcess& engine, const std::vector<Step>& steps, const std::string& name) {
    // Lives for the whole transcript, so a name bound by an early answer can be used in any later
    // step.
    Captures captures;
    auto at = [&](const Step& s) { return name + ":" + std::to_string(s.line) + ": "; };
    for (size_t i = 0; i < steps.size();) {
        const Step& step = steps[i];
        if (step.kind == Kind::Send) {
            try {
                // Captures are put in just before sending, because the answers that bind them have
                // been read by then. A name that is not bound yet is a fault of the transcript and
                // is reported with this step's line.
                engine.send_line(with_captures(step.text, captures));
            } catch (const Malformed& e) {
                ADD_FAILURE() << at(step) << e.what();
                return false;
            }
            ++i;
            continue;
        }
        // One answer, or a run of consecutive answers that may come in any order.
        size_t end = i + 1;
        // Takes in all directly following lines of the same kind. A request or a "<" line between
        // them starts a new run.
        if (step.kind == Kind::ExpectAnyOrder) {
            while (end < steps.size() && steps[end].kind == Kind::ExpectAnyOrder) ++end;
        }
        std::vector<std::string> answers;
        // Reads one answer for each expected line before comparing, since in a run the first
        // answer may belong to the last line.
        for (size_t k = i; k < end; ++k) {
            auto line = engine.read_line();
            if (!line) {
                ADD_FAILURE() << at(steps[k]) << "no answer (the output ended or the time ran out)"
                              << "\n  expected: " << steps[k].text;
                return false;
            }
            answers.push_back(std::move(*line));
        }
        if (step.kind == Kind::Expect) {
            if (auto why = compare(step.text, answers[0], captures)) {
                ADD_FAILURE() << at(step) << *why << "\n  expected: " << step.text
                              << "\n  answer:   " << answers[0];
                return false;
            }
            i = end;
            continue;
        }
        // Each answer may serve only one expected line, so two equal expected lines need two
        // answers.
        std::vector<bool> used(answers.size(), false);
        // Expected lines choose in file order, take the first free answer that matches and never
        // give it back. With {"id":"<any>"} before {"id":1} and the answers 1 and 2, the first
        // line takes 1 and the second finds nothing, so the more exact line belongs first in the
        // file.
        for (size_t k = i; k < end; ++k) {
            bool found = false;
            for (size_t j = 0; j < answers.size() && !found; ++j) {
                // compare returns nothing on a match, hence the negation. A match also binds its
                // captures, which then hold for the remaining lines of the run.
                found = !used[j] && !compare(steps[k].text, answers[j], captures);
                if (found) used[j] = true;
            }
            if (!found) {
                std::string got;
                for (const auto& a : answers) got += "\n  answer:   " + a;
                ADD_FAILURE() << at(steps[k]) << "no answer of this run matches"
                              << "\n  expected: " << steps[k].text << got;
                return false;
            }
        }
        i = end;
    }
    return true;
}

}  // namespace

void play_transcript(const fs::path& binary, const fs::path& file) {
    const std::string name = file.filename().string();
    // Declared outside the try block, so the folder outlives the engine that keeps its data there.
    TempDir tmp;
    try {
        Transcript t = read_transcript(file, tmp.path());
        make_fixtures(t.fixtures, tmp.path());
        EngineProcess engine(binary, {"--data-dir", (tmp / "data").string()});
        // The failure is already recorded, and checks on the end of the session would only add
        // noise.
        if (!play_steps(engine, t.steps, name)) return;
        // The end of the input ends the session: nothing more is written,
        // and the engine exits cleanly.
        engine.close_input();
        // Any line still waiting was not expected by the transcript. The check comes after closing
        // the input, so it also catches what the engine writes while it ends.
        if (auto extra = engine.read_line()) {
            ADD_FAILURE() << name << ": an answer after the last expected one:\n  " << *extra;
        }
        EXPECT_EQ(engine.wait(), 0) << name << ": the engine's exit code";
    } catch (const std::exception& e) {
        // Turns a malformed transcript, a failed fixture or an engine that cannot start into a
        // failure of this one test.
        ADD_FAILURE() << e.what();
    }
}

std::vector<fs::path> transcript_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".txt") {
            files.push_back(entry.path());
        }
    }
    // Directory order is not fixed; sorting keeps the order of the tests the same on every
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

std::string transcript_test_name(const fs::path& file) {
    // googletest allows only letters, digits and underscores in such names: "open-repo.v2.txt"
    // becomes "open_repo_v2". Files whose names differ only in replaced characters end up with the
    // same test name.
    std::string name = file.stem().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace lumvane::testing
