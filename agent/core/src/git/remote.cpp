#include "core/git/remote.h"

#include <algorithm>

#include "base/text.h"
#include "core/git/credential.h"
#include "fields.h"

namespace lumvane::core {

using lumvane::base::format;
using lumvane::base::trim;

void to_json(lumvane::base::json& j, const Remote& r) {
    j = lumvane::base::json{{"name", r.name}, {"fetchUrl", r.fetch_url}, {"pushUrl", r.push_url}};
}

namespace remote {

namespace {

constexpr const char* kDetached = "No estás en ninguna rama (HEAD separado).";

const Remote* find(const std::vector<Remote>& remotes, std::string_view name) {
    auto it = std::find_if(remotes.begin(), remotes.end(),
                           [&](const Remote& r) { return r.name == name; });
    return it == remotes.end() ? nullptr : &*it;
}

// One address line of "remote -v". A remote with several push addresses has
// several push lines, and git pushes to all of them.
struct Address {
    std::string remote;
    std::string url;
    bool fetch = false;
};

Result<std::vector<Address>> addresses(const Repo& repo) {
    auto out = repo.text({"remote", "-v"});
    if (!out) return std::move(out).error();
    std::vector<Address> found;
    for (std::string_view line : lumvane::base::split_lines(*out)) {
        auto w = fields::words(line);
        if (w.size() < 3) continue;
        // The address is everything between the name and the kind: a local
        // path may hold blanks.
        const char* end = w[w.size() - 2].data() + w[w.size() - 2].size();
        std::string_view url(w[1].data(), static_cast<size_t>(end - w[1].data()));
        found.push_back(Address{std::string(w[0]), std::string(url), w.back() == "(fetch)"});
    }
    return found;
}

// One entry per name in git's order; a later line of a kind replaces the earlier one.
std::vector<Remote> group(const std::vector<Address>& found) {
    std::vector<Remote> remotes;
    for (const auto& a : found) {
        Remote* entry = nullptr;
        for (auto& r : remotes) {
            if (r.name == a.remote) entry = &r;
        }
        if (!entry) entry = &remotes.emplace_back(Remote{a.remote, "", ""});
        (a.fetch ? entry->fetch_url : entry->push_url) = a.url;
    }
    return remotes;
}

// The configured remote names, whole, one per line of "remote".
Result<std::vector<std::string>> names(const Repo& repo) {
    auto out = repo.run({"remote"});
    if (!out) return std::move(out).error();
    std::vector<std::string> found;
    for (std::string_view line : fields::non_empty_pieces(out->stdout_bytes, '\n')) {
        found.emplace_back(line);
    }
    return found;
}

// Every address of one kind the operation contacts: of the named remote, or
// of all remotes. The token decision must see them all, not only the last.
std::vector<std::string> contacted(const std::vector<Address>& found,
                                   const std::optional<std::string>& name, bool fetch) {
    std::vector<std::string> urls;
    for (const auto& a : found) {
        if (a.fetch == fetch && (!name || a.remote == *name)) urls.push_back(a.url);
    }
    return urls;
}

// A configuration value, or nothing when the key is unset or empty.
std::optional<std::string> config_value(const Repo& repo, const std::string& key) {
    auto out = repo.text({"config", "--get", key});
    if (!out) return std::nullopt;
    std::string value(trim(*out));
    if (value.empty()) return std::nullopt;
    return value;
}

RunOptions network_run(std::chrono::milliseconds timeout, std::optional<GithubAccount> account) {
    RunOptions opts;
    opts.timeout = timeout;
    opts.github = std::move(account);
    opts.network = true;
    return opts;
}

RunOptions transfer_run(const NetworkLimits& limits, std::optional<GithubAccount> account,
                        const std::optional<CancelToken>& cancel, const ProgressFn& progress) {
    RunOptions opts = network_run(limits.transfer, std::move(account));
    opts.cancel = cancel;
    opts.progress = progress;
    return opts;
}

// The upstream of a branch that the caller already read.
Result<Upstream> upstream_of(const Repo& repo, const std::string& branch) {
    auto remote = config_value(repo, format("branch.{}.remote", {branch}));
    auto merge = config_value(repo, format("branch.{}.merge", {branch}));
    if (!remote || !merge) {
        return Error::make(
            ErrorCode::NoUpstream,
            format("La rama «{}» no está vinculada a ninguna rama remota. Súbela primero.",
                   {branch}));
    }
    std::string_view on_remote = *merge;
    while (on_remote.starts_with("refs/heads/")) on_remote.remove_prefix(11);
    return Upstream{*remote, std::string(on_remote)};
}

// After a push that was to set the branch's upstream: git sets it once the
// branch is on the remote, and when it cannot write the configuration (its
// lock is taken) it says so on standard error and still succeeds. The
// upstream is then set here, as any write, whose lock the engine may remove
// or name; when that fails too, the answer says that the branch was pushed
// but does not follow it.
Result<Unit> followed(const Repo& repo, const std::string& branch, const std::string& remote,
                      const std::string& ref) {
    if (upstream_of(repo, branch)) return Unit{};
    const std::pair<std::string, std::string> settings[] = {
        {format("branch.{}.remote", {branch}), remote},
        {format("branch.{}.merge", {branch}), ref},
    };
    for (const auto& [key, value] : settings) {
        auto set = repo.run({"config", key, value});
        if (!set) {
            Error e = std::move(set).error();
            e.message = format(
                "La rama «{}» se ha subido a «{}», pero no ha quedado vinculada a su rama remota: "
                "{}",
                {branch, remote, e.message});
            return e;
        }
    }
    return Unit{};
}

// The remote a push without upstream goes to.
Result<std::string> push_target(const std::vector<Remote>& remotes,
                                const std::optional<std::string>& named) {
    if (named) return *named;
    if (remotes.size() == 1) return remotes.front().name;
    if (remotes.empty()) {
        return Error::make(ErrorCode::NoUpstream, "Añade un remoto antes de subir cambios.");
    }
    if (find(remotes, "origin")) return std::string("origin");
    return Error::make(ErrorCode::InvalidParams, "Elige a qué remoto subir la rama.");
}

}  // namespace

Result<std::vector<Remote>> list(const Repo& repo) {
    auto found = addresses(repo);
    if (!found) return std::move(found).error();
    return group(*found);
}

Result<Unit> add(const Repo& repo, const std::string& name, const std::string& url) {
    LV_TRY(security::validate_remote_name(name));
    LV_TRY(security::validate_url(url));
    auto out = repo.run({"remote", "add", "--", name, url});
    if (!out) return std::move(out).error();
    return Unit{};
}

Result<Upstream> upstream(const Repo& repo) {
    auto branch = repo.current_branch();
    if (!branch) return Error::make(ErrorCode::InvalidParams, kDetached);
    return upstream_of(repo, *branch);
}

Result<Unit> fetch(const Repo& repo, const std::optional<std::string>& name,
                   const std::optional<GithubAccount>& account,
                   const std::optional<CancelToken>& cancel, const ProgressFn& progress,
                   const NetworkLimits& limits) {
    auto found = addresses(repo);
    if (!found) return std::move(found).error();
    if (found->empty()) {
        return Error::make(ErrorCode::NoUpstream,
                           "Este repositorio no tiene remotos configurados.");
    }
    std::vector<std::string> args = {"fetch", "--progress", "--prune"};
    if (name) LV_TRY(security::validate_remote_name(*name));
    auto picked = credential::pick(account, contacted(*found, name, /*fetch=*/true));
    RunOptions opts = transfer_run(limits, std::move(picked), cancel, progress);
    if (name) {
        args.insert(args.end(), {"--", *name});
        auto out = repo.run_with(args, opts);
        if (!out) return std::move(out).error();
        return Unit{};
    }
    auto configured = names(repo);
    if (!configured) return std::move(configured).error();
    if (std::none_of(configured->begin(), configured->end(),
                     [](const std::string& n) { return n.starts_with('-'); })) {
        args.push_back("--all");
        auto out = repo.run_with(args, opts);
        if (!out) return std::move(out).error();
        return Unit{};
    }
    // "--all" hands each name to a fetch of its own as a bare argument, where
    // a configured name such as "--upload-pack=…" would be taken for an
    // option: each remote is fetched by itself, its name after "--", all
    // within the one time limit.
    const auto deadline = std::chrono::steady_clock::now() + limits.transfer;
    for (const auto& remote_name : *configured) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        opts.timeout = std::max(left, std::chrono::milliseconds(1));
        std::vector<std::string> one = args;
        one.insert(one.end(), {"--", remote_name});
        auto out = repo.run_with(one, opts);
        if (!out) return std::move(out).error();
    }
    return Unit{};
}

Result<Unit> push(const Repo& repo, const std::optional<std::string>& name,
                  const std::optional<GithubAccount>& account,
                  const std::optional<CancelToken>& cancel, const ProgressFn& progress,
                  const NetworkLimits& limits) {
    auto branch = repo.current_branch();
    if (!branch) return Error::make(ErrorCode::InvalidParams, kDetached);
    if (!repo.head()) return Error::make(ErrorCode::InvalidParams, "No hay commits que subir.");
    auto found = addresses(repo);
    if (!found) return std::move(found).error();

    std::string target;
    std::vector<std::string> args;
    const std::string local_ref = "refs/heads/" + *branch;
    const auto up = upstream_of(repo, *branch);
    const bool first = !up;
    if (up) {
        target = up->remote;
        args = {"push", "--progress", "--", target, local_ref + ":refs/heads/" + up->branch};
    } else {
        auto chosen = push_target(group(*found), name);
        if (!chosen) return std::move(chosen).error();
        target = std::move(*chosen);
        LV_TRY(security::validate_remote_name(target));
        args = {"push", "--progress", "--set-upstream", "--", target, local_ref + ":" + local_ref};
    }
    auto picked = credential::pick(account, contacted(*found, target, /*fetch=*/false));
    RunOptions opts = transfer_run(limits, std::move(picked), cancel, progress);
    opts.reread_failure = push_error;
    auto out = repo.run_with(args, opts);
    if (!out) return std::move(out).error();
    if (first) return followed(repo, *branch, target, local_ref);
    return Unit{};
}

Result<Unit> check(const Repo& repo, const std::string& name,
                   const std::optional<GithubAccount>& account, const NetworkLimits& limits) {
    LV_TRY(security::validate_remote_name(name));
    auto found = addresses(repo);
    if (!found) return std::move(found).error();
    if (std::none_of(found->begin(), found->end(),
                     [&](const Address& a) { return a.remote == name; })) {
        return Error::make(ErrorCode::NotFound, format("No existe el remoto «{}».", {name}));
    }
    auto picked = credential::pick(account, contacted(*found, name, /*fetch=*/true));
    auto out = repo.run_with({"ls-remote", "--heads", "--", name},
                             network_run(limits.check, std::move(picked)));
    if (!out) return std::move(out).error();
    return Unit{};
}

}  // namespace remote
}  // namespace lumvane::core
