#include "Lumvane/Keychain.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QStringDecoder>
#include <memory>

namespace lumvane::app {

namespace {

// Runs one job to its end without blocking the thread.
QCoro::Task<void> finish(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    auto finished = std::make_shared<bool>(false);
    QObject::connect(&job, &QKeychain::Job::finished, &job, [finished] { *finished = true; });
    job.start();
    if (!*finished) co_await qCoro(&job, &QKeychain::Job::finished);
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

QCoro::Task<std::optional<QString>> Keychain::read(QString account, QString service) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    co_await finish(job);
    if (job.error() != QKeychain::NoError) co_return std::nullopt;
    co_return strictUtf8(job.binaryData());
}

QCoro::Task<bool> Keychain::save(QString value, QString account, QString service) {
    if (value.isEmpty()) {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        co_await finish(job);
        co_return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }
    // Written in place: the old value is replaced only once the new one is stored.
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setTextData(value);
    co_await finish(job);
    co_return job.error() == QKeychain::NoError;
}

}  // namespace lumvane::app
