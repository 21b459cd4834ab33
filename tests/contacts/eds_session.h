#pragma once
// A D-Bus session bus of the test's own, with or without Evolution Data Server on it: the
// source registry and the address-book factory, keeping their data in a fresh folder. The
// bus's address goes into DBUS_SESSION_BUS_ADDRESS while it lives, so the program's address
// book reads this one.
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testenv {

class EdsSession {
 public:
  EdsSession();
  ~EdsSession();
  // Starts the bus; true once it answers.
  bool startBus();
  // Starts the address-book service on the bus; true once both of its names are owned.
  bool startEds();
  // Adds vCards to the computer's own address book ("system-address-book"); createdUids()
  // then holds their ids, in order.
  bool addContacts(const QStringList& vcards);
  const QStringList& createdUids() const { return created_; }
  // Removes contacts of that book by id.
  bool removeContacts(const QStringList& uids);
  QString address() const { return address_; }

  // Records every call to the address-book factory, the books and their views (dbus-monitor).
  bool startMonitor();
  // The methods the program called since the monitor started, in order (the calls this
  // session's own writer makes are left out).
  QStringList programCalls();

 private:
  QStringList environment() const;
  QString writerName() const;
  QTemporaryDir home_;
  QString address_;
  QByteArray previousAddress_;
  std::unique_ptr<QProcess> bus_;
  std::unique_ptr<QProcess> registry_;
  std::unique_ptr<QProcess> factory_;
  std::unique_ptr<QProcess> monitor_;
  QByteArray monitorOutput_;
  QStringList created_;
};

}  // namespace testenv
