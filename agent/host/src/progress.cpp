#include <charconv>
#include <cstdio>
#include <new>

#include "agent.h"
#include "base/text.h"

namespace lumvane::host {

using lumvane::base::trim;

namespace {

// 0 to 255 in decimal digits (leading zeros too), one leading "+" allowed,
// nothing else.
std::optional<unsigned> read_percent(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<json> progress_notification(const std::string& line, const std::string& op_id) {
    std::string_view t = line;
    while (t.starts_with("remote: ")) t.remove_prefix(8);
    t = trim(t);
    size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view stage = t.substr(0, colon);
    if (stage.empty() || stage.size() > 40) return std::nullopt;
    std::string_view rest = t.substr(colon + 1);
    json percent = nullptr;
    size_t pct = rest.find('%');
    if (pct != std::string_view::npos) {
        if (auto v = read_percent(trim(rest.substr(0, pct)))) percent = *v;
    }
    return json{{"jsonrpc", "2.0"},
                {"method", "operation.progress"},
                {"params",
                 {{"message", line},
                  {"operationId", op_id},
                  {"percent", percent},
                  {"stage", std::string(trim(stage))}}}};
}

lumvane::core::ProgressFn report_progress(const AgentPtr& agent, const std::string& op_id) {
    return [agent, op_id](const std::string& line) {
        try {
            if (auto n = progress_notification(line, op_id)) agent->send(*n);
        } catch (const std::bad_alloc&) {
            // A progress line is worth less than the run it tells of.
            std::fputs("lumvane-agent: sin memoria para un aviso de progreso; se omite\n", stderr);
        }
    };
}

}  // namespace lumvane::host
