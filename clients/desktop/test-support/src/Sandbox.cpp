/*
 * Gives a test a throw-away folder tree and points the environment at it, so that the app, the
 * engine and git started from the test work there. Each change to the environment notes the value
 * before it, and the destructor puts them back. The recording agent is set up through the same
 * variables: it writes the log that log() reads, and obeys the control file that hold() writes and
 * release() removes.
 */
#include "apptesting/Sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace lumvane::app::testing {

namespace {

// Keeps a variable that is set but empty apart from one that is not set, so that each is put back
// as it was.
std::optional<QByteArray> currentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
}

}  // namespace

Sandbox::Sandbox() {
    // With symbolic links resolved, paths built from the root match those a program reports after
    // resolving them itself.
    root_ = QFileInfo(dir_.path()).canonicalFilePath();
    QDir().mkpath(home());
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());

    setEnvironment("HOME", home().toUtf8());
    setEnvironment("XDG_CONFIG_HOME", configHome().toUtf8());
    setEnvironment("XDG_DATA_HOME", dataHome().toUtf8());
    setEnvironment("LUMVANE_DATA_DIR", engineDataDir().toUtf8());
    setEnvironment("GIT_CONFIG_GLOBAL", (home() + "/.gitconfig").toUtf8());
    setEnvironment("GIT_CONFIG_NOSYSTEM", QByteArray("1"));
    setEnvironment("LUMVANE_AGENT_PATH", QByteArray(LUMVANE_RECORDING_AGENT));
    setEnvironment("LUMVANE_WRAP_LOG", logPath().toUtf8());
    setEnvironment("LUMVANE_WRAP_CONTROL", (root_ + "/hold").toUtf8());
    // Left unset, this makes the recording agent start its default engine, even if the test was
    // run with another one named.
    setEnvironment("LUMVANE_WRAP_AGENT", std::nullopt);
    setEnvironment("LC_ALL", QByteArray("C.UTF-8"));

    // Git needs a name and an address to commit, and signing would need a key that this home
    // lacks.
    writeFile(home() + "/.gitconfig",
              "[user]\n\tname = Ana Prueba\n\temail = ana@example.com\n"
              "[init]\n\tdefaultBranch = main\n"
              "[commit]\n\tgpgsign = false\n");
}

Sandbox::~Sandbox() {
    // Newest first matters when a variable was set twice: going from A to B to C saves A, then B,
    // and undoing B, then A ends at A. The other order would leave B.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            qputenv(it->first.constData(), *it->second);
        } else {
            qunsetenv(it->first.constData());
        }
    }
}

void Sandbox::setEnvironment(const char* name, const std::optional<QByteArray>& value) {
    saved_.append({QByteArray(name), currentValue(name)});
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

QString Sandbox::home() const {
    return root_ + "/home";
}

QString Sandbox::configHome() const {
    return home() + "/.config";
}

QString Sandbox::dataHome() const {
    return home() + "/.local/share";
}

QString Sandbox::engineDataDir() const {
    return root_ + "/data";
}

QString Sandbox::logPath() const {
    return root_ + "/engine.log";
}

QString Sandbox::folder(const QString& name) const {
    const QString path = root_ + "/work/" + name;
    QDir().mkpath(path);
    return path;
}

QString Sandbox::makeRepository(const QString& name,
                                const QList<std::pair<QString, QByteArray>>& files) const {
    const QString root = folder(name);
    git(root, {"init", "-q", "-b", "main"});
    for (const auto& [path, content] : files) {
        QDir().mkpath(QFileInfo(root + "/" + path).absolutePath());
        writeFile(root + "/" + path, content);
    }
    git(root, {"add", "-A"});
    // Allowing an empty commit gives main a first commit even when no files were passed.
    git(root, {"commit", "-q", "--allow-empty", "-m", "Primer commit"});
    return root;
}

// Both branches change the second line of the same file from "mundo", feat to "planeta" and main
// to "tierra", so merging them conflicts. No merge is begun here: the repository is left on main
// with everything committed.
QString Sandbox::makeConflictingRepository(const QString& name) const {
    const QString root = makeRepository(name, {{"saludo.txt", "hola\nmundo\n"}});
    git(root, {"switch", "-q", "-c", "feat"});
    writeFile(root + "/saludo.txt", "hola\nplaneta\n");
    git(root, {"commit", "-q", "-am", "planeta"});
    git(root, {"switch", "-q", "main"});
    writeFile(root + "/saludo.txt", "hola\ntierra\n");
    git(root, {"commit", "-q", "-am", "tierra"});
    return root;
}

QString Sandbox::git(const QString& where, const QStringList& arguments) const {
    QProcess process;
    process.setWorkingDirectory(where);
    process.start("git", arguments);
    // This wait also fails when git could not be started. Either way the failure is recorded
    // without stopping the test, and the caller gets an empty text.
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "git " << arguments.join(' ').toStdString() << " did not finish";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "git " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
    }
    // A git that ended with an error has been recorded as a failure, but what it printed is still
    // returned.
    return QString::fromUtf8(process.readAllStandardOutput());
}

void Sandbox::writeFile(const QString& path, const QByteArray& content) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

EngineLog Sandbox::log() const {
    return EngineLog::read(logPath());
}

// Holds the answers to requests that pass the agent from now on; one already passed is answered as
// usual. Naming another method later does not free answers already held: only release() does.
void Sandbox::hold(const QString& method) const {
    // Replaced whole, never truncated first: the recording agent reads an empty control file as
    // "release everything held", answers a test still keeps back.
    QSaveFile file(root_ + "/hold");
    const QByteArray content = method.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        ADD_FAILURE() << "cannot write the hold file";
}

// The agent notices on its next look at the file, so held answers may arrive after this returns.
void Sandbox::release() const {
    QFile::remove(root_ + "/hold");
}

}  // namespace lumvane::app::testing
