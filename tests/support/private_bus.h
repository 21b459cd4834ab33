#pragma once
// A private D-Bus daemon for one test (so tests that own well-known names can run side by
// side), and the fake notification server on it.
#include <QDBusConnection>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace testenv {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  bool isRunning() const { return !address_.isEmpty(); }
  QString address() const { return address_; }
  // A connection of its own (each name gives a separate client of the bus).
  QDBusConnection connect(const QString& name) const;

 private:
  QProcess daemon_;
  QString address_;
  mutable QStringList connections_;
};

class FakeNotifyd {
 public:
  static inline const QString kDefaultCaps = QStringLiteral("actions,body,body-markup,persistence,inline-reply");
  explicit FakeNotifyd(const PrivateBus& bus, const QString& capabilities = kDefaultCaps);
  ~FakeNotifyd();
  bool isRunning() const { return ready_; }
  void stop();

  // Every recorded call ("Notify", "CloseNotification") as JSON objects.
  QJsonArray calls() const;
  QJsonArray callsNamed(const QString& name) const;
  // Acting as the user.
  void invokeAction(uint id, const QString& key) const;
  void reply(uint id, const QString& text) const;
  void dismiss(uint id) const;

 private:
  QDBusConnection control() const;
  const PrivateBus& bus_;
  QProcess process_;
  bool ready_ = false;
};

}  // namespace testenv
