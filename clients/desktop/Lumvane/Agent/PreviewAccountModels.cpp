/*
 * Turns engine replies, already parsed into Json, into the typed structs for previews, publishing,
 * sign-in, identity and AI. Each overload wraps its value in a FieldReader and returns one struct
 * filled key by key. The trailing Tag is unnamed and carries no data: it tells the overloads
 * apart, since C++ cannot overload on the return type alone. Members held as std::optional are
 * read with optional and the others with required, so a change on either side has to be made on
 * both.
 */
#include "Lumvane/Agent/PreviewAccountModels.h"

namespace lumvane::app {

OperationPreview readWire(WireReader& reader, const Json& value, const WirePath& at,
                          Tag<OperationPreview>) {
    FieldReader f(reader, value, at);
    // Designated initializers must follow the order in which the struct declares its members, so
    // moving a member in the header means moving it here. One left out still compiles and silently
    // keeps its default.
    return {
        .operation = f.required<QString>("operation"),
        .title = f.required<QString>("title"),
        .summary = f.required<QString>("summary"),
        .risk = f.required<OperationPreview::Risk>("risk"),
        .dataLoss = f.required<bool>("dataLoss"),
        .canProceed = f.required<bool>("canProceed"),
        .commitCount = f.required<qint64>("commitCount"),
        .commits = f.required<QList<Commit>>("commits"),
        .fileCount = f.required<qint64>("fileCount"),
        .files = f.required<QStringList>("files"),
        .conflicts = f.optional<QStringList>("conflicts"),
        .fastForward = f.required<bool>("fastForward"),
        .warnings = f.required<QStringList>("warnings"),
        .token = f.required<QString>("token"),
    };
}

PublishInfo readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<PublishInfo>) {
    FieldReader f(reader, value, at);
    // Only suggestedName must be present; a reply that carries nothing else still gives a usable
    // value with three members at none.
    return {
        .username = f.optional<QString>("username"),
        .suggestedName = f.required<QString>("suggestedName"),
        .blocker = f.optional<QString>("blocker"),
        .message = f.optional<QString>("message"),
    };
}

PublishResult readWire(WireReader& reader, const Json& value, const WirePath& at,
                       Tag<PublishResult>) {
    FieldReader f(reader, value, at);
    return {
        .url = f.required<QString>("url"),
        .cloneUrl = f.required<QString>("cloneUrl"),
    };
}

DeviceCode readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<DeviceCode>) {
    FieldReader f(reader, value, at);
    return {
        .userCode = f.required<QString>("userCode"),
        .verificationUri = f.required<QString>("verificationUri"),
        .expiresIn = f.required<qint64>("expiresIn"),
        .interval = f.required<qint64>("interval"),
    };
}

GitHubLogin readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<GitHubLogin>) {
    FieldReader f(reader, value, at);
    return {
        .token = f.required<QString>("token"),
        .username = f.required<QString>("username"),
    };
}

UsernameResult readWire(WireReader& reader, const Json& value, const WirePath& at,
                        Tag<UsernameResult>) {
    FieldReader f(reader, value, at);
    return {.username = f.required<QString>("username")};
}

Identity readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<Identity>) {
    FieldReader f(reader, value, at);
    // Name and email are read independently, so either can be none while the other is set.
    return {
        .name = f.optional<QString>("name"),
        .email = f.optional<QString>("email"),
    };
}

AIStatus readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<AIStatus>) {
    FieldReader f(reader, value, at);
    // Read as an optional bool, claudeCodeAvailable keeps three states: none is not the same
    // answer as false.
    return {
        .configured = f.required<bool>("configured"),
        .provider = f.optional<QString>("provider"),
        .claudeCodeAvailable = f.optional<bool>("claudeCodeAvailable"),
    };
}

MessageResult readWire(WireReader& reader, const Json& value, const WirePath& at,
                       Tag<MessageResult>) {
    FieldReader f(reader, value, at);
    return {.message = f.required<QString>("message")};
}

TextResult readWire(WireReader& reader, const Json& value, const WirePath& at, Tag<TextResult>) {
    FieldReader f(reader, value, at);
    return {.text = f.required<QString>("text")};
}

}  // namespace lumvane::app
