/*
 * Turns the model's records into the words and colours of the start screen. The functions keep no
 * state and take all they need as arguments, so equal input gives equal text, apart from the
 * relative date in the spoken text. A summary or its status may be absent, and each function
 * treats that as not known yet, not as up to date. The badges and the spoken text test the same
 * figures separately, so a new kind of badge needs its counterpart in both.
 */
#include "Lumvane/UI/Start/StartText.h"

#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Parts/ScreenParts.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace lumvane::app {

// Morning covers hours 6 to 13 and afternoon 14 to 20, so 13:59 is still "Buenos días" and 21:00
// is "Buenas noches". The night branch takes 21 to 5 and anything out of range.
QString greeting(int hour, const std::optional<QString>& firstName) {
    QString phrase;
    if (hour >= 6 && hour <= 13)
        phrase = QStringLiteral("Buenos días");
    else if (hour >= 14 && hour <= 20)
        phrase = QStringLiteral("Buenas tardes");
    else
        phrase = QStringLiteral("Buenas noches");
    if (firstName) phrase += QStringLiteral(", ") + *firstName;
    return phrase;
}

std::optional<QString> firstNameOf(const std::optional<Identity>& identity) {
    if (!identity || !identity->name) return std::nullopt;
    // Skipping empty parts copes with leading and doubled spaces. A name of spaces alone gives no
    // words and so no first name, which keeps greeting() from ending in a bare comma.
    const QStringList words = identity->name->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return std::nullopt;
    return words.first();
}

bool needsAttention(const RepoSummary& summary) {
    // A status not read yet does not count, so the number can only grow from what is known.
    if (!summary.status) return false;
    const RepoStatus& status = *summary.status;
    return status.state != RepoState::Clean || !status.files.isEmpty() || status.ahead > 0 ||
           status.behind > 0 || summary.branchNeverPushed();
}

// Goes through the recents and not the summaries, so a summary left from a repository no longer
// listed is ignored. With 5 recents, 3 summaries and 2 of those needing attention, the line speaks
// of 2.
QString attentionText(const QList<RecentRepo>& recents,
                      const QMap<QString, RepoSummary>& summaries) {
    int collected = 0;
    int attention = 0;
    for (const RecentRepo& repo : recents) {
        const auto found = summaries.constFind(repo.id);
        if (found == summaries.constEnd()) continue;
        ++collected;
        if (needsAttention(*found)) ++attention;
    }
    if (collected == 0) return QString::number(recents.size()) + QStringLiteral(" repositorios");
    if (attention == 0) return QStringLiteral("Todo al día");
    if (attention == 1) return QStringLiteral("1 repositorio necesita atención");
    return QString::number(attention) + QStringLiteral(" repositorios necesitan atención");
}

QString homeRelativePath(const QString& path, const QString& home) {
    // With the root as home, the path "/" itself would otherwise turn into "~".
    if (home.isEmpty() || home == QStringLiteral("/")) return path;
    if (path == home) return QStringLiteral("~");
    // The slash keeps a sibling with the same beginning apart: for the home /home/u, /home/u/x
    // becomes ~/x and /home/u2/x stays whole.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString tileInitial(const QString& name) {
    if (name.isEmpty()) return {};
    // A letter with a combining accent or a joined emoji spans several QChars; cutting at the
    // grapheme boundary keeps it whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
}

// Depends on the name alone, so repositories with the same name share a colour. A hash of 21 gives
// lane 21 % 8 = 5.
QColor repositoryColor(const QString& name) {
    return Color::lane(Avatar::colorHash(name) % 8);
}

// A missing folder hides every other badge. Otherwise they pile up in a fixed order: 3 changed
// files and 2 commits ahead give "3 cambios" and "↑ 2".
QList<CardBadge> cardBadges(bool exists, const std::optional<RepoSummary>& summary) {
    if (!exists) return {{QStringLiteral("No se encuentra"), QColor()}};
    if (!summary || !summary->status) return {};
    const RepoStatus& status = *summary->status;
    QList<CardBadge> badges;
    if (summary->hasConflicts()) badges.append({QStringLiteral("Conflicto"), lvRed()});
    const qsizetype changed = status.files.size();
    if (changed == 1) badges.append({QStringLiteral("1 cambio"), lvOrange()});
    if (changed > 1)
        badges.append({QString::number(changed) + QStringLiteral(" cambios"), lvOrange()});
    if (status.ahead > 0)
        badges.append({QStringLiteral("↑ ") + QString::number(status.ahead), lvBlue()});
    // Its commits are on no server: far from «Al día», whatever a push tried.
    if (summary->branchNeverPushed()) badges.append({unlinkedBranchText(), lvBlue()});
    if (status.behind > 0)
        badges.append({QStringLiteral("↓ ") + QString::number(status.behind), lvBlue()});
    // Only reached with a status, so an empty list here means nothing to report and not something
    // unread.
    if (badges.isEmpty()) badges.append({QStringLiteral("Al día"), lvGreen()});
    return badges;
}

// Unlike the badges, a missing folder does not end the text: whatever the summary holds is still
// spoken after it.
QString cardSpokenText(const RecentRepo& repo, const std::optional<RepoSummary>& summary) {
    QStringList parts{repo.name};
    if (!repo.exists) parts << QStringLiteral("no se encuentra");
    if (summary && summary->status) {
        const RepoStatus& status = *summary->status;
        if (status.branch) parts << QStringLiteral("rama ") + *status.branch;
        const bool conflicts = summary->hasConflicts();
        if (conflicts) parts << QStringLiteral("con conflictos");
        if (!status.files.isEmpty())
            parts << QString::number(status.files.size()) + QStringLiteral(" cambios sin guardar");
        if (status.ahead > 0) parts << QString::number(status.ahead) + QStringLiteral(" por subir");
        const bool neverPushed = summary->branchNeverPushed();
        if (neverPushed) parts << unlinkedBranchText().toLower();
        if (status.behind > 0)
            parts << QString::number(status.behind) + QStringLiteral(" por descargar");
        if (!conflicts && status.files.isEmpty() && status.ahead <= 0 && status.behind <= 0 &&
            !neverPushed)
            parts << QStringLiteral("al día");
    }
    // Separate from the status, so the last commit is told even when the status is absent.
    if (summary && summary->lastCommit) {
        const Commit& commit = summary->lastCommit->commit;
        parts << QStringLiteral("último commit: ") + commit.subject;
        parts << relativeDate(commit.date);
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace lumvane::app
