#pragma once

// A model over the real engine with a repository stopped in a real merge: `main` and `feat`
// each change the same files, and `feat` is merged into `main` through the model.

#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

#include <QFile>
#include <QPushButton>

namespace lumvane::app {

// One file of the merge: its content in the common commit, on main and on feat; none means the
// file is absent there.
struct FileSides {
    QString path;
    std::optional<QByteArray> base;
    std::optional<QByteArray> ours;
    std::optional<QByteArray> theirs;
};

class ConflictTest : public ModelTest {
  protected:
    ViewEnvironment environment() { return ViewEnvironment{model(), PlatformServices{}}; }

    // The repository's root, with the model on the conflicts screen.
    QString conflicted(const QList<FileSides>& files) {
        startModel();
        QList<std::pair<QString, QByteArray>> initial{{"LEEME.txt", "hola\n"}};
        for (const FileSides& file : files) {
            if (file.base) initial.append({file.path, *file.base});
        }
        root_ = sandbox_.makeRepository("repo", initial);
        sandbox_.git(root_, {"switch", "-q", "-c", "feat"});
        commitSide(files, &FileSides::theirs, "entrante");
        sandbox_.git(root_, {"switch", "-q", "main"});
        commitSide(files, &FileSides::ours, "local");
        open(root_);
        mergeFeat();
        return root_;
    }

    // Merges feat through the model's preview and confirmation.
    void mergeFeat() {
        EXPECT_TRUE(testing::runTask(model().merge("feat")));
        EXPECT_TRUE(model().pending());
        if (model().pending()) testing::runTask(model().confirm(*model().pending()));
    }

    QByteArray onDisk(const QString& path) const {
        QFile file(root_ + "/" + path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    QString unmerged() const {
        return sandbox_.git(root_, {"diff", "--name-only", "--diff-filter=U"}).trimmed();
    }

    // A resolver shown for `path` once its versions arrived.
    std::unique_ptr<ConflictResolverSheet> loadedResolver(const QString& path) {
        auto sheet = std::make_unique<ConflictResolverSheet>(environment(), path);
        testing::showAndSettle(sheet.get());
        const auto before = sent("conflict.versions").size();
        EXPECT_TRUE(testing::waitUntil([&] {
            return sheet->body() != ConflictResolverSheet::Body::loading;
        })) << before;
        return sheet;
    }

    QString root_;

  private:
    void commitSide(const QList<FileSides>& files, std::optional<QByteArray> FileSides::*side,
                    const QString& message) {
        for (const FileSides& file : files) {
            const auto& content = file.*side;
            if (content == file.base) continue;
            if (content) {
                sandbox_.writeFile(root_ + "/" + file.path, *content);
                sandbox_.git(root_, {"add", file.path});
            } else {
                sandbox_.git(root_, {"rm", "-q", file.path});
            }
        }
        sandbox_.git(root_, {"commit", "-q", "-m", message});
    }
};

}  // namespace lumvane::app
