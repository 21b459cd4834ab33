#pragma once
// The operating system's credential store: one secret item per key (session cookie,
// re-login values, SIP password). The desktop uses the Secret Service through QtKeychain;
// tests use the in-memory store. Nothing here ever falls back to a plain-text file.
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The value stored under key, or none when there is none or the store cannot be reached.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // Stores the value; false when the store refused or could not be reached.
  virtual QCoro::Task<bool> write(QString key, QString value) = 0;
  // Removes the item; true also when there was none.
  virtual QCoro::Task<bool> remove(QString key) = 0;

  // The process-wide store (the Secret Service one unless replaced).
  static CredentialStore& instance();
  static void setInstance(std::shared_ptr<CredentialStore> store);
};

// Secret Service through QtKeychain. Every call has a time limit, since a locked keyring
// without a prompter can leave a request hanging.
class KeychainCredentialStore : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString serviceName = QStringLiteral("tesmo-desktop"), int timeoutMs = 10000);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString value) override;
  QCoro::Task<bool> remove(QString key) override;

 private:
  QString service_;
  int timeoutMs_;
};

// Keeps the items in memory for the life of the object (tests).
class MemoryCredentialStore : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString value) override;
  QCoro::Task<bool> remove(QString key) override;

  // Synchronous helpers for tests.
  std::optional<QString> peek(const QString& key) const;
  void put(const QString& key, const QString& value) { items_.insert(key, value); }
  int size() const { return items_.size(); }

 private:
  QHash<QString, QString> items_;
};

}  // namespace platform
