// Stands in for lumvane-agent in the app's tests. Starts the real engine with the same
// arguments and environment, passes every JSON-RPC line through unchanged, and appends each to
// a log with the monotonic time in milliseconds and its direction:
//     <ms> > <line>     sent by the app to the engine
//     <ms> < <line>     sent by the engine to the app
//     <ms> # start <JSON list of the engine's arguments>
//     <ms> # pid <the engine's process id>
//     <ms> # exit <exit code, or -1 after a signal>
// It can hold back the answers to one method: while the control file exists and names that
// method, answers to its requests wait; they go out, in order, once the file is removed.
//
// Environment: LUMVANE_WRAP_AGENT (the engine; default: this build's), LUMVANE_WRAP_LOG (the
// log; none: no log), LUMVANE_WRAP_CONTROL (the control file).
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

void writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= written;
    }
}

class Recorder {
  public:
    Recorder() {
        const QByteArray path = qgetenv("LUMVANE_WRAP_LOG");
        if (!path.isEmpty())
            fd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ~Recorder() {
        if (fd_ >= 0) ::close(fd_);
    }

    void record(char direction, const QByteArray& line) {
        if (fd_ < 0) return;
        QByteArray entry =
            QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count()));
        entry += ' ';
        entry += direction;
        entry += ' ';
        entry += line;
        entry += '\n';
        writeAll(fd_, entry);
    }

  private:
    int fd_ = -1;
};

// Complete lines out of a byte stream.
class Lines {
  public:
    QList<QByteArray> append(const QByteArray& bytes) {
        buffer_ += bytes;
        QList<QByteArray> lines;
        qsizetype start = 0;
        for (qsizetype end; (end = buffer_.indexOf('\n', start)) >= 0; start = end + 1)
            lines.append(buffer_.mid(start, end - start));
        buffer_.remove(0, start);
        return lines;
    }

  private:
    QByteArray buffer_;
};

class Relay : public QObject {
  public:
    Relay(QString program, QStringList arguments)
        : controlPath_(qEnvironmentVariable("LUMVANE_WRAP_CONTROL")) {
        engine_.setProgram(program);
        engine_.setArguments(arguments);
        engine_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&engine_, &QProcess::readyReadStandardOutput, this, &Relay::fromEngine);
        connect(&engine_, &QProcess::finished, this, &Relay::engineEnded);

        recorder_.record('#', "start " + QByteArray::fromStdString(Json(toStd(arguments)).dump()));
        engine_.start(QIODevice::ReadWrite);
        if (!engine_.waitForStarted()) {
            std::fprintf(stderr, "recording agent: cannot start %s\n", qPrintable(program));
            std::exit(127);
        }
        recorder_.record('#', "pid " + QByteArray::number(engine_.processId()));

        input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input_, &QSocketNotifier::activated, this, &Relay::fromApp);
        releaseCheck_.setInterval(5);
        connect(&releaseCheck_, &QTimer::timeout, this, &Relay::releaseIfAllowed);
    }

  private:
    static std::vector<std::string> toStd(const QStringList& texts) {
        std::vector<std::string> out;
        for (const QString& text : texts) out.push_back(text.toStdString());
        return out;
    }

    QString heldMethod() const {
        if (controlPath_.isEmpty()) return {};
        QFile control(controlPath_);
        if (!control.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(control.readAll()).trimmed();
    }

    void fromApp() {
        char chunk[65536];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) return;
        if (count <= 0) {
            // The app closed its end: so does the engine's input, and the engine ends.
            input_->setEnabled(false);
            engine_.closeWriteChannel();
            return;
        }
        for (const QByteArray& line : appLines_.append(QByteArray(chunk, count))) {
            recorder_.record('>', line);
            const QString held = heldMethod();
            if (!held.isEmpty()) {
                const Json message = Json::parse(line.begin(), line.end(), nullptr, false);
                if (message.is_object() && message.value("method", Json()) == held.toStdString())
                    heldIds_.insert(QByteArray::fromStdString(message.value("id", Json()).dump()));
            }
            engine_.write(line + '\n');
        }
    }

    void fromEngine() {
        for (const QByteArray& line : engineLines_.append(engine_.readAllStandardOutput())) {
            const Json message = Json::parse(line.begin(), line.end(), nullptr, false);
            const QByteArray id =
                message.is_object() && message.contains("id") && !message.contains("method")
                    ? QByteArray::fromStdString(message["id"].dump())
                    : QByteArray();
            if (!id.isEmpty() && heldIds_.remove(id)) {
                held_.append(line);
                releaseCheck_.start();
                continue;
            }
            toApp(line);
        }
    }

    void toApp(const QByteArray& line) {
        recorder_.record('<', line);
        writeAll(STDOUT_FILENO, line + '\n');
    }

    void releaseIfAllowed() {
        if (!heldMethod().isEmpty()) return;
        releaseCheck_.stop();
        for (const QByteArray& line : std::exchange(held_, {})) toApp(line);
    }

    void engineEnded(int code, QProcess::ExitStatus status) {
        fromEngine();
        for (const QByteArray& line : std::exchange(held_, {})) toApp(line);
        const int exitCode = status == QProcess::NormalExit ? code : -1;
        recorder_.record('#', "exit " + QByteArray::number(exitCode));
        // An engine ended by a signal ends this program with a failure code.
        QCoreApplication::exit(exitCode < 0 ? 137 : exitCode);
    }

    QString controlPath_;
    QProcess engine_;
    Recorder recorder_;
    QSocketNotifier* input_ = nullptr;
    Lines appLines_;
    Lines engineLines_;
    QSet<QByteArray> heldIds_;
    QList<QByteArray> held_;
    QTimer releaseCheck_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QString program = qEnvironmentVariable("LUMVANE_WRAP_AGENT");
    if (program.isEmpty()) program = QString::fromUtf8(LUMVANE_REAL_AGENT);
    QStringList arguments = application.arguments();
    arguments.removeFirst();
    Relay relay(program, arguments);
    return application.exec();
}
