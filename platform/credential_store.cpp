/*
 * Hands out one process-wide store behind an interface, with one implementation on QtKeychain jobs
 * and one on a hash. Each keychain call builds a job, starts it and suspends until the job
 * finishes or the time limit passes; failures come back as false or none, not as exceptions.
 * Writes and removals share one helper that owns the job, while reads wait on their own because
 * they still need the job's text afterwards.
 */
#include "platform/credential_store.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "platform/log.h"

namespace platform {
namespace {

std::shared_ptr<CredentialStore>& globalStore() {
  static std::shared_ptr<CredentialStore> store;
  return store;
}

// Runs one keychain job and waits for it, at most timeoutMs. Returns the job's error
// (NoError on success) or OtherError on time-out.
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job* job, int timeoutMs) {
  // QtKeychain jobs delete themselves after finishing by default; that must be off before the
  // start, since the error is read after the wait and owner does the deleting.
  job->setAutoDelete(false);
  std::unique_ptr<QKeychain::Job> owner(job);
  job->start();
  const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(timeoutMs));
  if (!finished.has_value()) {
    logLine(QStringLiteral("CredentialStore"), QStringLiteral("credential store did not answer in time"));
    // The job may still finish later; let it delete itself then.
    owner.release();
    job->setAutoDelete(true);
    co_return QKeychain::OtherError;
  }
  co_return job->error();
}

}  // namespace

CredentialStore& CredentialStore::instance() {
  // A reference, so the assignment below fills the shared slot itself. After setInstance(nullptr)
  // the next call builds a fresh keychain store.
  auto& store = globalStore();
  if (!store) store = std::make_shared<KeychainCredentialStore>();
  return *store;
}

void CredentialStore::setInstance(std::shared_ptr<CredentialStore> store) { globalStore() = std::move(store); }

KeychainCredentialStore::KeychainCredentialStore(QString serviceName, int timeoutMs)
    : service_(std::move(serviceName)), timeoutMs_(timeoutMs) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  job->setInsecureFallback(false);
  job->setAutoDelete(false);
  job->start();
  const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(timeoutMs_));
  if (!finished.has_value()) {
    logLine(QStringLiteral("CredentialStore"), QStringLiteral("read of %1 timed out").arg(key));
    job->setAutoDelete(true);
    co_return std::nullopt;
  }
  // Ownership starts only here, once the job has finished; on the time-out path above the job is
  // left to delete itself.
  std::unique_ptr<QKeychain::ReadPasswordJob> owner(job);
  if (job->error() == QKeychain::NoError) co_return job->textData();
  // A missing entry is an ordinary answer and is not logged. The caller gets none either way.
  if (job->error() != QKeychain::EntryNotFound) {
    logLine(QStringLiteral("CredentialStore"), QStringLiteral("read of %1 failed: %2").arg(key, job->errorString()));
  }
  co_return std::nullopt;
}

QCoro::Task<bool> KeychainCredentialStore::write(QString key, QString value) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setInsecureFallback(false);
  job->setTextData(value);
  // runJob has deleted the job by the time this resumes, so only the returned error may be used
  // from here on.
  const auto error = co_await runJob(job, timeoutMs_);
  if (error != QKeychain::NoError) {
    logLine(QStringLiteral("CredentialStore"), QStringLiteral("write of %1 failed").arg(key));
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> KeychainCredentialStore::remove(QString key) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  job->setInsecureFallback(false);
  const auto error = co_await runJob(job, timeoutMs_);
  co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
  co_return peek(key);
}

QCoro::Task<bool> MemoryCredentialStore::write(QString key, QString value) {
  items_.insert(key, value);
  co_return true;
}

QCoro::Task<bool> MemoryCredentialStore::remove(QString key) {
  items_.remove(key);
  co_return true;
}

std::optional<QString> MemoryCredentialStore::peek(const QString& key) const {
  // Looking the key up, rather than taking a default value, keeps a stored empty string distinct
  // from a missing key.
  const auto it = items_.constFind(key);
  if (it == items_.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace platform
