#pragma once
// One name per caller for every place that shows one: the call screen, the incoming-call
// notification, the tray and the call logs. A number is named as the dialer names it: the
// tenant's extension directory of the start-up data first, then what a look-up of the call
// screen learnt for it this session (the team directory, the company address book, the
// computer's address book). The display name a call arrives with comes after both; the number
// last. The root creates one; it forgets what it learnt at sign-out.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tesmo {

class BlfService;
struct CallerIdentity;

class CallerNames : public QObject {
  Q_OBJECT
 public:
  explicit CallerNames(BlfService* directory = nullptr, QObject* parent = nullptr);

  // The name of a number (written as it comes: "1002", "*991002", "+1 (415) 555-0199"); empty
  // when neither the directory nor a look-up knows one.
  QString nameFor(const QString& number) const;
  // The text that names a caller: the known name, else the call's display name, else the
  // number; empty when the call has none of them.
  QString labelFor(const CallerIdentity& identity) const;
  // A look-up found this name for the number.
  void learn(const QString& number, const QString& name);
  void clear();

 Q_SIGNALS:
  // A name was learnt for this number (places that show it name the caller again).
  void learned(const QString& number);

 private:
  QPointer<BlfService> directory_;
  QHash<QString, QString> learnt_;  // by the number's digits
};

}  // namespace tesmo
