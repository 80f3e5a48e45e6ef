#include "Lumvane/Keychain.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QStringDecoder>
#include <memory>

namespace lumvane::app {

namespace {

// Runs one job to its end without blocking the thread, and hands it back; none when it did not
// end within the time limit. A job that ran out of time is left to end (and delete itself) on
// its own: the keyring runs jobs one after another, and there is no way to take one back.
template <class Job>
QCoro::Task<std::unique_ptr<Job>> finish(std::unique_ptr<Job> job,
                                         std::chrono::milliseconds limit) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(),
                     [finished] { *finished = true; });
    job->start();
    if (!*finished) co_await qCoro(job.get(), &QKeychain::Job::finished, limit);
    if (!*finished) {
        job.release()->setAutoDelete(true);
        co_return std::unique_ptr<Job>();
    }
    co_return job;
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

QString Keychain::accountService() {
    return QString::fromLatin1(kServicePrefix) + QStringLiteral(".lumvane.cuenta");
}

QString Keychain::githubAccount() {
    return QStringLiteral("github:") + QString::fromLatin1(kGitHubHost);
}

QString Keychain::aiService() {
    return QString::fromLatin1(kServicePrefix) + QStringLiteral(".lumvane.ai");
}

QCoro::Task<std::optional<QString>> Keychain::read(QString account, QString service,
                                                   std::chrono::milliseconds timeLimit) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    const auto done = co_await finish(std::move(job), timeLimit);
    if (!done || done->error() != QKeychain::NoError) co_return std::nullopt;
    co_return strictUtf8(done->binaryData());
}

QCoro::Task<bool> Keychain::save(QString value, QString account, QString service,
                                 std::chrono::milliseconds timeLimit) {
    if (value.isEmpty()) {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
        job->setKey(account);
        const auto done = co_await finish(std::move(job), timeLimit);
        co_return done &&
            (done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound);
    }
    // Written in place: the old value is replaced only once the new one is stored.
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setTextData(value);
    const auto done = co_await finish(std::move(job), timeLimit);
    co_return done && done->error() == QKeychain::NoError;
}

}  // namespace lumvane::app
