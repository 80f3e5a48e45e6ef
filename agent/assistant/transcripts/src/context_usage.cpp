/*
 * Walks a transcript from its end and stops at the first assistant record that qualifies and
 * yields a token count, so older chunks stay unread. A read error gives nothing, just as finding
 * no such record does.
 */
#include "assistant/transcripts/context_usage.h"

#include "assistant/cli/helpers.h"
#include "assistant/cli/json.h"
#include "file.h"

namespace lumvane::assistant::transcripts::context_usage {

namespace cj = lumvane::assistant::cli::json;

std::optional<Usage> latest(const std::filesystem::path& transcript) {
    auto file = file::open(transcript);
    if (!file) return std::nullopt;
    file::Backward reader(file->fd.get(), file->size);
    std::vector<std::string_view> lines;
    while (!reader.at_start()) {
        if (reader.read(lines)) return std::nullopt;
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            // Skips the JSON parse only when the line's start proves another kind; an undecided
            // line is parsed and its type checked below.
            if (auto type = file::initial_kind(*it); type && *type != "assistant") continue;
            auto record = file::object(*it);
            if (!record || cj::text(*record, "type") != "assistant" ||
                cj::is_true(*record, "isSidechain"))
                continue;
            const lumvane::assistant::cli::Json* message = cj::object(*record, "message");
            if (!message || lumvane::assistant::cli::helpers::context_usage::is_synthetic(*message))
                continue;
            auto tokens = lumvane::assistant::cli::helpers::context_usage::tokens(
                cj::object(*message, "usage"));
            // A message without a token count does not end the search; an earlier one may still
            // have it.
            if (!tokens) continue;
            std::optional<std::string> model;
            if (auto m = cj::text(*message, "model")) model = std::string(*m);
            return Usage{*tokens, std::move(model)};
        }
    }
    return std::nullopt;
}

}  // namespace lumvane::assistant::transcripts::context_usage
