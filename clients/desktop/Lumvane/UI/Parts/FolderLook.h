// Looks at a typed path on a thread of its own, for the folder chooser: whether it is there
// and a folder, and which folders its parent holds (what completes it). A path on a share far
// away can take seconds per look, or hang: the chooser's thread never waits for one.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lumvane::app {

// What a look found.
struct FolderFinding {
    enum class Kind { Missing, Folder, Other };

    QString path;
    Kind kind = Kind::Missing;
    // The folder listed and the names of the folders in it; none when it was not asked for.
    std::optional<QString> listed;
    QStringList folders;
};

class FolderLook : public QObject {
    Q_OBJECT

  public:
    explicit FolderLook(QObject* parent = nullptr);
    // Returns at once: a look under way ends on its own, and its finding is dropped.
    ~FolderLook() override;

    // Looks at `path`, and lists the folders of `listed` when given. Only the latest request
    // still waiting is made: the thread takes it once the look before returns.
    void look(const QString& path, const std::optional<QString>& listed = std::nullopt);

  signals:
    // On the thread that made this object.
    void found(const lumvane::app::FolderFinding& finding);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumvane::app
