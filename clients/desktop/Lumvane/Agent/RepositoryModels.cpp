/*
 * Decodes the engine's answers about itself, repositories, the working tree and diffs from Json
 * into the structs of the header. Each readWire overload reads one object through a FieldReader,
 * and nested parts are requested by their own struct type: a FileDiff asks for Hunks, a Hunk for
 * DiffLines, a RepoStatus for FileChanges. Values are taken as sent; no overload here checks one
 * field against another.
 */
#include "Lumvane/Agent/RepositoryModels.h"

#include "Lumvane/Agent/WireHash.h"

namespace lumvane::app {

Hello::GitInfo readWire(WireReader& reader, const Json& value, const WirePath& at,
                        Tag<Hello::GitInfo>) {
    FieldReader f(reader, value, at);
    // Only the flag is required, so an engine that found no usable git can still answer, with the
    // reason in error.
    return {
        .available = f.required<bool>("available"),
        .version = f.optional<QString>("version"),
        .path = f.optional<QString>("path"),
        .supportsConflictPreview = f.optional<bool>("supportsConflictPreview"),
        .error = f.optional<QString>("error"),
    };
}

Hello readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<Hello>) {
    FieldReader f(reader, value, at);
    // The git part is asked for as Hello::GitInfo, the type read by the overload above; if it
    // cannot be read, there is no complete Hello.
    return {
        .apiVersion = f.required<qint64>("apiVersion"),
        .agentVersion = f.required<QString>("agentVersion"),
        .git = f.required<Hello::GitInfo>("git"),
        .dataDir = f.required<QString>("dataDir"),
    };
}

RecentRepo readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<RecentRepo>) {
    FieldReader f(reader, value, at);
    // exists is a plain field of the reply: an entry whose folder is gone decodes like any other,
    // and the caller has to look at the flag.
    return {
        .id = f.required<QString>("id"),
        .name = f.required<QString>("name"),
        .path = f.required<QString>("path"),
        .lastOpened = f.required<qint64>("lastOpened"),
        .exists = f.required<bool>("exists"),
    };
}

RepoInfo readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<RepoInfo>) {
    FieldReader f(reader, value, at);
    return {
        .id = f.required<QString>("id"),
        .name = f.required<QString>("name"),
        .path = f.required<QString>("path"),
    };
}

FileChange readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<FileChange>) {
    FieldReader f(reader, value, at);
    // The two sides are read separately because both can be set at once: a new file that is staged
    // and then edited again is "added" in staged and "modified" in unstaged.
    return {
        .path = f.required<QString>("path"),
        .origPath = f.optional<QString>("origPath"),
        .staged = f.optional<ChangeKind>("staged"),
        .unstaged = f.optional<ChangeKind>("unstaged"),
        .conflicted = f.required<bool>("conflicted"),
    };
}

RepoStatus readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<RepoStatus>) {
    FieldReader f(reader, value, at);
    // ahead and behind are required even when upstream is none, so a branch without an upstream
    // still needs both numbers in the reply.
    return {
        .head = f.optional<QString>("head"),
        .branch = f.optional<QString>("branch"),
        .upstream = f.optional<QString>("upstream"),
        .ahead = f.required<qint64>("ahead"),
        .behind = f.required<qint64>("behind"),
        .state = f.required<RepoState>("state"),
        .sync = f.required<SyncState>("sync"),
        .files = f.required<QList<FileChange>>("files"),
    };
}

DiffLine readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<DiffLine>) {
    FieldReader f(reader, value, at);
    // The line numbers are optional because an added line has no place in the old file and a
    // removed one none in the new. Nothing here compares them with kind.
    return {
        .kind = f.required<DiffLine::Kind>("kind"),
        .oldLine = f.optional<qint64>("oldLine"),
        .newLine = f.optional<qint64>("newLine"),
        .text = f.required<QString>("text"),
    };
}

Hunk readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<Hunk>) {
    FieldReader f(reader, value, at);
    return {
        .header = f.required<QString>("header"),
        .lines = f.required<QList<DiffLine>>("lines"),
    };
}

FileDiff readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<FileDiff>) {
    FieldReader f(reader, value, at);
    // additions and deletions come from the reply and are not recounted from the hunks, so they
    // need not match the lines held when truncated is set.
    return {
        .path = f.required<QString>("path"),
        .binary = f.required<bool>("binary"),
        .truncated = f.required<bool>("truncated"),
        .additions = f.required<qint64>("additions"),
        .deletions = f.required<qint64>("deletions"),
        .hunks = f.required<QList<Hunk>>("hunks"),
    };
}

ShaResult readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<ShaResult>) {
    FieldReader f(reader, value, at);
    return {.sha = f.required<QString>("sha")};
}

OK readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<OK>) {
    FieldReader f(reader, value, at);
    // A reply of false decodes just as well as true; reading the struct without an error does not
    // mean ok is set.
    return {.ok = f.required<bool>("ok")};
}

size_t qHash(const RecentRepo& v, size_t seed) {
    return WireHash(seed).add(v.id).add(v.name).add(v.path).add(v.lastOpened).add(v.exists).value();
}

size_t qHash(const RepoInfo& v, size_t seed) {
    return WireHash(seed).add(v.id).add(v.name).add(v.path).value();
}

size_t qHash(const FileChange& v, size_t seed) {
    return WireHash(seed)
        .add(v.path)
        .add(v.origPath)
        .add(v.staged)
        .add(v.unstaged)
        .add(v.conflicted)
        .value();
}

size_t qHash(const DiffLine& v, size_t seed) {
    return WireHash(seed).add(v.kind).add(v.oldLine).add(v.newLine).add(v.text).value();
}

size_t qHash(const Hunk& v, size_t seed) {
    return WireHash(seed).add(v.header).add(v.lines).value();
}

}  // namespace lumvane::app
