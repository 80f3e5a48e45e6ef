#include "Lumvane/Keychain.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QStringDecoder>
#include <memory>

namespace lumvane::app {

namespace {

// Runs one job to its end without blocking the thread, and hands it back; none when it did not
// end within the time limit. A job that ran out of time is left to end (and delete itself) on
// its own: the keyring runs jobs one after another, and there is no way to take one back. Should
// it end after all, `late` is called with it.
template <class Job>
QCoro::Task<std::unique_ptr<Job>> finish(std::unique_ptr<Job> job, std::chrono::milliseconds limit,
                                         std::function<void(const Job&)> late = {}) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job.get(), &QKeychain::Job::finished, job.get(),
                     [finished] { *finished = true; });
    job->start();
    if (!*finished) co_await qCoro(job.get(), &QKeychain::Job::finished, limit);
    if (!*finished) {
        Job* left = job.release();
        if (late) {
            QObject::connect(left, &QKeychain::Job::finished, left, [late, left] { late(*left); });
        }
        left->setAutoDelete(true);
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

Keychain::Answer answerOf(const QKeychain::ReadPasswordJob& job) {
    if (job.error() == QKeychain::EntryNotFound) return {true, std::nullopt};
    if (job.error() != QKeychain::NoError) return {};
    return {true, strictUtf8(job.binaryData())};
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

QCoro::Task<Keychain::Answer> Keychain::lookUp(QString account, QString service,
                                               std::chrono::milliseconds timeLimit,
                                               LateAnswer late) {
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    std::function<void(const QKeychain::ReadPasswordJob&)> answerLate;
    if (late)
        answerLate = [late](const QKeychain::ReadPasswordJob& ended) { late(answerOf(ended)); };
    const auto done = co_await finish(std::move(job), timeLimit, std::move(answerLate));
    if (!done) co_return Answer{};
    co_return answerOf(*done);
}

QCoro::Task<std::optional<QString>> Keychain::read(QString account, QString service,
                                                   std::chrono::milliseconds timeLimit) {
    const Answer answer = co_await lookUp(std::move(account), std::move(service), timeLimit);
    co_return answer.value;
}

QCoro::Task<bool> Keychain::save(QString value, QString account, QString service,
                                 std::chrono::milliseconds timeLimit, std::function<void()> late) {
    const auto endedLate = [late](const QKeychain::Job&) {
        if (late) late();
    };
    if (value.isEmpty()) {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
        job->setKey(account);
        const auto done =
            co_await finish<QKeychain::DeletePasswordJob>(std::move(job), timeLimit, endedLate);
        co_return done &&
            (done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound);
    }
    // Written in place: the old value is replaced only once the new one is stored.
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setTextData(value);
    const auto done =
        co_await finish<QKeychain::WritePasswordJob>(std::move(job), timeLimit, endedLate);
    co_return done && done->error() == QKeychain::NoError;
}

}  // namespace lumvane::app
