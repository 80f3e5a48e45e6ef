// Looks at a typed path off the chooser's thread (LatestWork): whether it is there and a folder,
// and what its parent holds (what completes it). A path on a share far away can take seconds
// per look, or hang: the chooser's thread never waits for one.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumvane::app {

class LatestWork;

// What a look found.
struct FolderFinding {
    enum class Kind { Missing, Folder, Other };

    QString path;
    Kind kind = Kind::Missing;
    // The folder listed and the names of the folders and of the other entries in it; none
    // when it was not asked for.
    std::optional<QString> listed;
    QStringList folders;
    QStringList files;
};

class FolderLook : public QObject {
    Q_OBJECT

  public:
    // Destroying it returns at once: a look under way ends on its own, and its finding is
    // dropped.
    explicit FolderLook(QObject* parent = nullptr);

    // Looks at `path`, and lists `listed` when given. Only the latest request is answered.
    void look(const QString& path, const std::optional<QString>& listed = std::nullopt);

  signals:
    // On the thread that made this object.
    void found(const lumvane::app::FolderFinding& finding);

  private:
    LatestWork* work_;
};

}  // namespace lumvane::app
