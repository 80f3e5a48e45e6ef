// The texts of the start screen worked out from the model's records: the greeting, the
// attention line, and what a repository card says and shows.
#pragma once

#include "Lumvane/Agent/HistoryModels.h"
#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/Agent/RepositoryModels.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace lumvane::app {

// "Buenos días", "Buenas tardes" or "Buenas noches" for an hour from 0 to 23, with ", name"
// when a first name is known.
QString greeting(int hour, const std::optional<QString>& firstName);
// The first space-separated word of the identity's name; none without one.
std::optional<QString> firstNameOf(const std::optional<Identity>& identity);

// A summary with a status that is not clean, has changed files or commits to move (a branch
// never pushed to the remote it has included).
bool needsAttention(const RepoSummary& summary);
// How many recent repositories need attention, from the summaries loaded so far.
QString attentionText(const QList<RecentRepo>& recents,
                      const QMap<QString, RepoSummary>& summaries);

// The path with the home folder written "~" when it is the path's leading component.
QString homeRelativePath(const QString& path, const QString& home);
// The name's first grapheme, upper-cased; empty for an empty name.
QString tileInitial(const QString& name);
// The lane colour a repository name always gets.
QColor repositoryColor(const QString& name);

// One badge of a card; an invalid colour stands for the secondary text colour.
struct CardBadge {
    QString text;
    QColor color;
    bool operator==(const CardBadge&) const = default;
};
// The card's badges; empty while its status is still being read.
QList<CardBadge> cardBadges(bool exists, const std::optional<RepoSummary>& summary);
// What a screen reader says for a card.
QString cardSpokenText(const RecentRepo& repo, const std::optional<RepoSummary>& summary);

}  // namespace lumvane::app
