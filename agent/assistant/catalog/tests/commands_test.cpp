/*
 * Checks how slash commands are gathered from disk, merged across folders, filtered by the typed
 * draft and written as JSON. The disk tests build a tree in a temporary folder and flatten the
 * result through show, so one comparison covers names, descriptions and order. The other tests
 * build their commands in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "assistant/catalog/commands.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumvane::assistant::catalog::commands;
using lumvane::base::json;
using lumvane::testing::TempDir;
using lumvane::testing::write_file;

namespace {

// "name=description" per command, "name" alone when it has none.
std::vector<std::string> show(const std::vector<SlashCommand>& list) {
    std::vector<std::string> out;
    // An empty description would give "name=", distinct from a missing one.
    for (const auto& c : list)
        out.push_back(c.description ? c.name + "=" + *c.description : c.name);
    return out;
}

}  // namespace

TEST(Commands, ReadsCommandFilesAndSkills) {
    TempDir dir;
    fs::path commands_dir = dir / "commands";
    // The file's stem names a command, so `otra` in the header is ignored.
    write_file(commands_dir / "review.md", "---\nname: otra\ndescription: Revisa\n---\ncuerpo");
    write_file(commands_dir / "plain.md", "sin cabecera");
    // Invalid UTF-8 costs the command its description, not its place in the list; the broken link
    // below is likewise listed by name alone.
    write_file(commands_dir / "bytes.md", "---\ndescription: x\xFF\n---\n");
    write_file(commands_dir / "notes.txt", "x");
    // The extension is matched by case, so this file is left out.
    write_file(commands_dir / "Upper.MD", "x");
    fs::create_symlink(dir / "nowhere.md", commands_dir / "broken.md");
    EXPECT_EQ(show(commands(commands_dir)),
              (std::vector<std::string>{"broken", "bytes", "plain", "review=Revisa"}));

    fs::path skills_dir = dir / "skills";
    // For a skill the header's name wins over the folder's, which serves only when the header has
    // none, as with lint.
    write_file(skills_dir / "deploy/SKILL.md", "---\nname: desplegar\ndescription: Sube\n---\n");
    write_file(skills_dir / "lint/SKILL.md", "---\ndescription: Comprueba\n---\n");
    write_file(skills_dir / "empty/other.md", "x");
    write_file(skills_dir / "file.md", "x");
    EXPECT_EQ(show(skills(skills_dir)),
              (std::vector<std::string>{"desplegar=Sube", "lint=Comprueba"}));

    EXPECT_TRUE(commands(dir / "missing").empty());
    EXPECT_TRUE(skills(dir / "missing").empty());
}

TEST(Commands, HomeThenRepositoryThenReportedNames) {
    TempDir home, repo;
    write_file(home / ".claude/commands/shared.md", "---\ndescription: casa\n---\n");
    write_file(home / ".claude/skills/shared/SKILL.md", "---\ndescription: skill de casa\n---\n");
    write_file(home / ".claude/skills/solo/SKILL.md", "---\ndescription: habilidad\n---\n");
    write_file(home / ".claude/commands/casa.md", "---\ndescription: sólo casa\n---\n");
    // The repository outranks home whatever the kind, so this skill replaces the home command
    // casa.
    write_file(repo / ".claude/skills/casa/SKILL.md", "---\ndescription: skill del repo\n---\n");
    write_file(repo / ".claude/commands/shared.md", "---\ndescription: repo\n---\n");
    write_file(repo / ".claude/commands/build.md", "---\ndescription: compila\n---\n");

    // Reported names only fill gaps: build keeps the repository's description, while compact and
    // clear appear bare, in sorted position.
    std::vector<std::string> reported = {"compact", "build", "clear"};
    EXPECT_EQ(show(command_list(home.path(), repo.path(), reported)),
              (std::vector<std::string>{"build=compila", "casa=skill del repo", "clear", "compact",
                                        "shared=repo", "solo=habilidad"}));
    // Within one folder a command file beats a skill of the same name.
    EXPECT_EQ(show(command_list(home.path(), std::nullopt, {})),
              (std::vector<std::string>{"casa=sólo casa", "shared=casa", "solo=habilidad"}));
}

TEST(Commands, DraftFilter) {
    std::vector<SlashCommand> sorted;
    for (const char* name : {"Review", "clear", "pre-review", "rebase", "ÉCLAIR", "zzz"})
        sorted.push_back({name, std::nullopt, std::nullopt});
    using Names = std::vector<std::string>;
    const Names all = {"Review", "clear", "pre-review", "rebase", "ÉCLAIR", "zzz"};
    struct Row {
        std::optional<std::string> draft;
        Names want;
    };
    // Case is ignored beyond ASCII too. Names that start with the text come before those that
    // merely contain it: "/re" gives Review and rebase, then pre-review. White space in the draft,
    // or non-empty text without a slash, gives nothing.
    const Row rows[] = {
        {std::nullopt, all},
        {"", all},
        {"/", all},
        {"/RE", {"Review", "rebase", "pre-review"}},
        {"/re", {"Review", "rebase", "pre-review"}},
        {"/éclair", {"ÉCLAIR"}},
        {"/lai", {"ÉCLAIR"}},
        {"/ear", {"clear"}},
        {"/nada", {}},
        {"re", {}},
        {"/a b", {}},
        {"/ ", {}},
        {"/re\n", {}},
        {"/re\xE3\x80\x80", {}},  // ideographic space
    };
    for (const Row& r : rows) {
        std::optional<std::string_view> draft;
        if (r.draft) draft = *r.draft;
        Names got;
        for (const auto& c : suggestions(sorted, draft)) got.push_back(c.name);
        EXPECT_EQ(got, r.want) << r.draft.value_or("<none>");
    }
}

TEST(Commands, AppJsonCarriesNullHints) {
    // Missing fields must appear as null, not be left out; exact text is compared.
    EXPECT_EQ(to_json({"review", "Revisa", std::nullopt}).dump(),
              R"({"argumentHint":null,"description":"Revisa","name":"review"})");
    EXPECT_EQ(to_json({"clear", std::nullopt, std::nullopt}).dump(),
              R"({"argumentHint":null,"description":null,"name":"clear"})");
}
