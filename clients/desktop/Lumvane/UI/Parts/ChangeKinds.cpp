/*
 * Turns the state of a changed file into what its badge shows. effectiveKind reduces the conflict
 * flag and the two optional kinds to one ChangeKind, from which the letter, colour and word are
 * looked up. The functions keep no state, and the two path helpers work on the string alone.
 */
#include "Lumvane/UI/Parts/ChangeKinds.h"

#include "Lumvane/UI/Look/Palette.h"

namespace lumvane::app {

// A file added to the index and then edited, staged Added and unstaged Modified, gives Modified:
// it reads "M" and is not counted as new.
ChangeKind effectiveKind(const FileChange& file) {
    if (file.conflicted) return ChangeKind::Conflicted;
    if (file.unstaged) return *file.unstaged;
    if (file.staged) return *file.staged;
    return ChangeKind::Modified;
}

QString kindLetter(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Added:
        case ChangeKind::Untracked:
            return QStringLiteral("N");
        case ChangeKind::Deleted:
            return QStringLiteral("D");
        case ChangeKind::Renamed:
            return QStringLiteral("R");
        case ChangeKind::Copied:
            return QStringLiteral("C");
        case ChangeKind::Conflicted:
            return QStringLiteral("!");
        // The kinds that share the fallback are named instead of using default, so a compiler can
        // warn about a kind that is not handled.
        case ChangeKind::Modified:
        case ChangeKind::TypeChanged:
            break;
    }
    return QStringLiteral("M");
}

QColor kindColor(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Added:
        case ChangeKind::Untracked:
        // Copied is green like a new file, though countsAsNew leaves it out.
        case ChangeKind::Copied:
            return lvGreen();
        case ChangeKind::Deleted:
        case ChangeKind::Conflicted:
            return lvRed();
        case ChangeKind::Modified:
        case ChangeKind::Renamed:
        case ChangeKind::TypeChanged:
            break;
    }
    return lvBlue();
}

QString kindWord(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::Added:
        case ChangeKind::Untracked:
            return QStringLiteral("Nuevo");
        case ChangeKind::Deleted:
            return QStringLiteral("Eliminado");
        case ChangeKind::Renamed:
            return QStringLiteral("Renombrado");
        case ChangeKind::Copied:
            return QStringLiteral("Copiado");
        case ChangeKind::Conflicted:
            return QStringLiteral("Conflicto");
        case ChangeKind::Modified:
        case ChangeKind::TypeChanged:
            break;
    }
    return QStringLiteral("Modificado");
}

QString kindText(const FileChange& file) {
    QString text = kindWord(effectiveKind(file));
    if (file.staged && file.unstaged) text += QStringLiteral(" (parcialmente preparado)");
    return text;
}

bool countsAsNew(const FileChange& file) {
    const ChangeKind kind = effectiveKind(file);
    return kind == ChangeKind::Added || kind == ChangeKind::Untracked;
}

// Gives "main.cpp" for "src/main.cpp", the whole path when it has no slash, and an empty text when
// it ends in one.
QString fileName(const QString& path) {
    return path.section('/', -1);
}

QString folderPart(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.left(slash);
}

}  // namespace lumvane::app
