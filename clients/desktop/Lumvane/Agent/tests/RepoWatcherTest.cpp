// The repository watcher: which paths count, and real inotify on real folders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <chrono>

#include "Lumvane/Agent/RepoWatcher.h"
#include "Lumvane/Agent/WatchFilter.h"
#include "apptesting/EventLoop.h"
#include "apptesting/Sandbox.h"
#include "apptesting/SlowFolder.h"
#include "apptesting/StallMeter.h"

namespace lumvane::app {
namespace {

using namespace std::chrono_literals;
using testing::settle;
using testing::waitUntil;

const QString R = QStringLiteral("/home/ana/proyecto");

// The paths are plain strings under R and the test creates none of them, so the verdict has to
// come from the text alone. A .lock ending outranks the refs rule, so refs/heads/main counts and
// refs/heads/main.lock does not. A .git deeper in the tree, such as lib/.git/index, counts like
// the one at the root.
TEST(WatchFilter, ClassifiesEveryKindOfPath) {
    struct Case {
        QString path;
        PathRelevance expected;
    };
    const QList<Case> cases = {
        {R + "/src/main.c", PathRelevance::WorkingTree},
        {R + "/.gitignore", PathRelevance::WorkingTree},
        {R, PathRelevance::WorkingTree},
        {R + "/.git", PathRelevance::Ignored},
        {R + "/.git/index", PathRelevance::GitMetadata},
        {R + "/.git/HEAD", PathRelevance::GitMetadata},
        {R + "/.git/index.lock", PathRelevance::Ignored},
        {R + "/.git/refs/heads/main", PathRelevance::GitMetadata},
        {R + "/.git/refs/heads/main.lock", PathRelevance::Ignored},
        {R + "/.git/refs", PathRelevance::Ignored},
        {R + "/.git/packed-refs", PathRelevance::GitMetadata},
        {R + "/.git/FETCH_HEAD", PathRelevance::GitMetadata},
        {R + "/.git/MERGE_HEAD", PathRelevance::GitMetadata},
        {R + "/.git/ORIG_HEAD", PathRelevance::Ignored},
        {R + "/.git/COMMIT_EDITMSG", PathRelevance::Ignored},
        {R + "/.git/config", PathRelevance::Ignored},
        {R + "/.git/objects/ab/cdef", PathRelevance::Ignored},
        {R + "/.git/logs/HEAD", PathRelevance::Ignored},
        {R + "/lib/.git/index", PathRelevance::GitMetadata},
        // Exact and case-sensitive: no normalisation.
        {R + "/.git/head", PathRelevance::Ignored},
        {R + "/.GIT/index", PathRelevance::WorkingTree},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyChangedPath(c.path), c.expected) << c.path.toStdString();
    }

    // An absent report means that nothing in the batch mattered. False means that only the working
    // tree changed, and true that git metadata did.
    struct Batch {
        QStringList paths;
        std::optional<bool> report;
    };
    // Ignored paths drop out, and a single metadata path sets the flag for the whole batch. In the
    // first row objects/x is discarded and a.txt leaves false; in the second .git/HEAD outweighs
    // a.txt and gives true.
    const QList<Batch> batches = {
        {{R + "/.git/objects/x", R + "/a.txt"}, false},
        {{R + "/a.txt", R + "/.git/HEAD"}, true},
        {{R + "/.git/objects/x", R + "/.git/index.lock", R + "/.git"}, std::nullopt},
        {{}, std::nullopt},
        {{R}, false},
    };
    for (const Batch& b : batches) {
        EXPECT_EQ(batchReport(b.paths), b.report) << b.paths.join(", ").toStdString();
    }
}

class Watcher : public ::testing::Test {
  protected:
    // No watcher starts here, so a test can still shape the tree before it calls watch().
    void SetUp() override {
        root_ = sandbox_.makeRepository("repo", {{"a.txt", "uno\n"}, {"src/b.txt", "dos\n"}});
    }

    // A watcher of the root, once its first walk is over.
    void watch() {
        watcher_ = RepoWatcher::create(root_, [this](bool git) { reports_.append(git); });
        ASSERT_TRUE(watcher_);
        // inotify tells only of changes made after a folder has its watch, so a test that wrote
        // during the walk could lose its event.
        ASSERT_TRUE(waitUntil([&] { return !watcher_->walking(); }));
    }

    // Waits for the next report and returns its flag.
    std::optional<bool> nextReport() {
        // The size is taken on entry, so only a report arriving during the wait counts: with two
        // already stored, the one returned is at index 2. A timeout gives nullopt, which matches
        // neither true nor false and so fails the caller's comparison.
        const qsizetype before = reports_.size();
        if (!waitUntil([&] { return reports_.size() > before; })) return std::nullopt;
        return reports_.at(before);
    }

    // Lets a whole batch time pass and says whether anything was reported.
    bool quiet() {
        const qsizetype before = reports_.size();
        // Three latencies leave room for a batch to close and be delivered, so a second report for
        // the same change would show up here.
        settle(3 * RepoWatcher::kDefaultLatency);
        return reports_.size() == before;
    }

    testing::Sandbox sandbox_;
    QString root_;
    std::unique_ptr<RepoWatcher> watcher_;
    // One flag per callback, oldest first. It is never cleared, not even when a test replaces its
    // watcher, which is why the helpers compare sizes instead of looking for an empty list.
    QList<bool> reports_;
};

// The cases share one watcher and one repository and run in order. Each ends in quiet(), so its
// late events cannot be taken for the next case's report.
TEST_F(Watcher, ReportsEachBatchOnceWithItsGitFlag) {
    watch();
    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<bool> report;  // none: nothing is reported
    };
    const QList<Case> cases = {
        {"a written file", [&] { sandbox_.writeFile(root_ + "/a.txt", "otro\n"); }, false},
        {"a file in a folder that existed",
         [&] { sandbox_.writeFile(root_ + "/src/c.txt", "tres\n"); }, false},
        {"a write only under .git/objects",
         [&] {
             QDir().mkpath(root_ + "/.git/objects/zz");
             sandbox_.writeFile(root_ + "/.git/objects/zz/obj", "x");
         },
         std::nullopt},
        {"a reflog and a lock file",
         [&] {
             // The two writes are dropped at different places. .git/logs has no watch of its own,
             // while index.lock appears in .git, which is watched, and so has to be discarded by
             // its name.
             sandbox_.writeFile(root_ + "/.git/logs/HEAD", "x\n");
             sandbox_.writeFile(root_ + "/.git/index.lock", "x");
             QFile::remove(root_ + "/.git/index.lock");
         },
         std::nullopt},
        {"a branch made outside",
         [&] {
             sandbox_.git(root_, {"branch", "feat"});
         },
         true},
        {"a burst of working-tree and metadata writes",
         [&] {
             // The twenty new files alone would give false; the index that git add rewrites turns
             // the flag true. If the burst were split, the first report would be false or quiet()
             // would see a second one.
             for (int i = 0; i < 20; ++i)
                 sandbox_.writeFile(root_ + QString("/n%1.txt").arg(i), "n\n");
             sandbox_.git(root_, {"add", "-A"});
         },
         true},
    };
    for (const Case& c : cases) {
        c.change();
        // This asks whether a report is expected, not what it says: an expected false also takes
        // this branch.
        if (c.report) {
            EXPECT_EQ(nextReport(), c.report) << c.what;
            EXPECT_TRUE(quiet()) << c.what << ": one report for the batch";
        } else {
            EXPECT_TRUE(quiet()) << c.what;
        }
    }
}

TEST_F(Watcher, FollowsFoldersMadeMovedAndRemovedLater) {
    watch();
    // Both levels are made at once, so honda may exist before nueva has a watch. inotify is not
    // recursive, so the watcher has to look inside a new folder to find what is already there.
    ASSERT_TRUE(QDir().mkpath(root_ + "/nueva/honda"));
    EXPECT_EQ(nextReport(), false) << "the new folder itself";
    EXPECT_TRUE(quiet());

    sandbox_.writeFile(root_ + "/nueva/honda/f.txt", "x\n");
    EXPECT_EQ(nextReport(), false) << "a file in a folder made after the watcher";

    // An inotify watch stays with the folder, not with its name, so after the rename the events
    // from honda must still be reported.
    ASSERT_TRUE(QDir(root_).rename("nueva", "movida"));
    EXPECT_EQ(nextReport(), false);
    sandbox_.writeFile(root_ + "/movida/honda/g.txt", "x\n");
    EXPECT_EQ(nextReport(), false) << "a file in a moved folder";

    // The count includes movida and honda, hence the drop of two. It is waited for because it may
    // settle later than the report.
    const qsizetype watched = watcher_->watchedFolders();
    ASSERT_TRUE(QDir(root_ + "/movida").removeRecursively());
    EXPECT_EQ(nextReport(), false);
    EXPECT_TRUE(waitUntil([&] { return watcher_->watchedFolders() == watched - 2; }))
        << "removed folders are dropped";
}

TEST_F(Watcher, NeverFollowsLinksNorWatchesObjectsOrReflogs) {
    // A loop inside the tree and a link out of it.
    ASSERT_EQ(::symlink(".", QFile::encodeName(root_ + "/src/bucle").constData()), 0);
    // The link sits in src, so its target is the root: following it would walk the whole tree
    // again, and without end.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root_ + "/src/arriba").constData()), 0);
    const QString outside = sandbox_.folder("fuera");
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(root_ + "/fuera").constData()),
              0);
    watch();

    // Every real folder but .git/objects and .git/logs, and nothing under them.
    qsizetype expected = 0;
    // The excluded folders return before the increment, so neither they nor their children count.
    // Hidden is needed for .git to be listed, and links are skipped because QDir::Dirs also lists
    // links to folders. It is a std::function because the lambda calls itself.
    std::function<void(const QString&)> count = [&](const QString& folder) {
        if (folder.endsWith("/.git/objects") || folder.endsWith("/.git/logs")) return;
        ++expected;
        for (const QFileInfo& entry :
             QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (!entry.isSymLink()) count(entry.filePath());
        }
    };
    count(root_);
    EXPECT_EQ(watcher_->watchedFolders(), expected);

    sandbox_.writeFile(outside + "/x.txt", "x\n");
    EXPECT_TRUE(quiet()) << "a change behind a link is not the tree's";
    sandbox_.writeFile(root_ + "/src/b.txt", "cambio\n");
    EXPECT_EQ(nextReport(), false);
}

TEST_F(Watcher, ReportsTheRootGoingAwayAndNothingAfterDestruction) {
    watch();
    // The event loop does not run between this write and the reset, so no report can have been
    // collected before the watcher goes.
    sandbox_.writeFile(root_ + "/a.txt", "antes\n");
    watcher_.reset();
    EXPECT_TRUE(quiet()) << "a batch open at destruction is not reported";

    // Only the root's own event: reported as the root's path.
    watch();
    const QString moved = root_ + "-movida";
    ASSERT_TRUE(QDir().rename(root_, moved));
    EXPECT_EQ(nextReport(), false);

    root_ = moved;
    // root_ already holds the new name, so this replaces the watcher of the old path before the
    // removal.
    watch();
    ASSERT_TRUE(QDir(root_).removeRecursively());
    // Only the presence of a report is checked, not its flag, since the removal takes both working
    // files and .git.
    EXPECT_TRUE(nextReport()) << "the removal, its .git with it";

    // A folder that is gone: found so on the watcher's thread.
    watcher_ = RepoWatcher::create(root_, [this](bool git) { reports_.append(git); });
    ASSERT_TRUE(watcher_);
    int walked = 0;
    // The connection is made after create() has returned, so a count of 1 also shows that the end
    // of the walk is not announced before then.
    QObject::connect(watcher_.get(), &RepoWatcher::walkEnded, [&] { ++walked; });
    ASSERT_TRUE(waitUntil([&] { return !watcher_->walking(); }));
    EXPECT_EQ(walked, 1);
    EXPECT_EQ(watcher_->watchedFolders(), 0) << "a folder that is gone";
    EXPECT_TRUE(quiet());
}

// Every look at the folders is made on the watcher's thread: a share that answers each one
// slowly holds neither the watcher's making, nor its end halfway through a walk.
TEST_F(Watcher, ASlowFolderNeverHoldsTheThreadThatWatches) {
    const QString backing = sandbox_.folder("lejos");
    ASSERT_TRUE(QDir(backing).mkpath("src"));
    testing::SlowFolder slow(backing, sandbox_.root() + "/red", testing::kSlowLook);
    if (!slow.unavailable().isEmpty()) GTEST_SKIP() << slow.unavailable().toStdString();

    testing::StallMeter meter;
    int droppedReports = 0;
    auto dropped = RepoWatcher::create(slow.path(), [&](bool) { ++droppedReports; });
    ASSERT_TRUE(dropped);
    watcher_ = RepoWatcher::create(slow.path(), [this](bool git) { reports_.append(git); });
    ASSERT_TRUE(watcher_);
    // Still walking right after create() shows that making the watcher did not wait for the slow
    // folder. The reset below then ends the other watcher while its own walk should be under way.
    EXPECT_TRUE(watcher_->walking());
    dropped.reset();
    int walked = 0;
    QObject::connect(watcher_.get(), &RepoWatcher::walkEnded, [&] { ++walked; });
    ASSERT_TRUE(waitUntil([&] { return !watcher_->walking(); }));
    EXPECT_EQ(walked, 1);
    RecordProperty("longestStallMs", int(meter.longest().count()));
    EXPECT_LT(meter.longest(), testing::kLookStall) << "the longest stall of the thread";
    // The two folders are the slow root and its src.
    EXPECT_EQ(watcher_->watchedFolders(), 2);

    // What another program changes there is seen.
    ASSERT_EQ(QProcess::execute("sh", {"-c", "echo x > \"$1\"", "sh", slow.path() + "/src/f.txt"}),
              0);
    EXPECT_EQ(nextReport(), false);
    EXPECT_EQ(droppedReports, 0);
    EXPECT_LT(meter.longest(), testing::kLookStall);
}

TEST_F(Watcher, GivesNoneWhenInotifyCannotStart) {
    // No descriptor can be opened: inotify cannot start at all.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
    // limit again. Descriptors already open keep working. The old limit returns right after
    // create(), before the check, so a failure cannot leave the process without descriptors.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    auto watcher = RepoWatcher::create(root_, [](bool) {});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(watcher);
}

}  // namespace
}  // namespace lumvane::app
