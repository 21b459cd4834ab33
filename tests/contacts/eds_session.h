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
  // Adds vCards to the computer's own address book ("system-address-book").
  bool addContacts(const QStringList& vcards);
  QString address() const { return address_; }

 private:
  QStringList environment() const;
  QTemporaryDir home_;
  QString address_;
  QByteArray previousAddress_;
  std::unique_ptr<QProcess> bus_;
  std::unique_ptr<QProcess> registry_;
  std::unique_ptr<QProcess> factory_;
};

}  // namespace testenv
