#pragma once
// REST calls of the contact and wrap-up feature for one tenant host.
#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_lookup.h"

namespace tesmo {

class WrapupCallApi {
 public:
  // account: the signed-in account the calls belong to (signedInAccount() when the window
  // opened); once another account or none is signed in, they are refused, never sent with that
  // account's session. None: no such check.
  explicit WrapupCallApi(QString host, std::optional<QString> account = std::nullopt)
      : host_(std::move(host)), account_(std::move(account)) {}

  // The account signed in now, as the stored preferences name it: "extension@domain", empty
  // while signed out.
  static QString signedInAccount();

  // The contact and call-landing settings of a number: type 1 when a call rings, 3 when it
  // is answered; an empty queue extension for calls that did not come through a queue.
  // None without host or number, on a status other than 200, on a body that is not a JSON
  // object and on a transport failure. An answer whose "result" is not "success" is logged
  // and still returned.
  QCoro::Task<std::optional<QJsonObject>> checkContact(int type, QString queueExtension, QString phoneNumber) const;

  // Saves the contact and the wrap-up note in one form of sixteen fields. None when saved
  // (HTTP 2xx with an empty body, or 200 with "result" "success"); otherwise the message to
  // show: the server's "message" as it stands, else a text from the window's language table for
  // what went wrong (the error itself goes to the log). The log carries statuses and errors only,
  // never the form's contents. Nothing is sent once the account it belongs to is gone.
  QCoro::Task<std::optional<QString>> save(WrapupContact contact, bool existingContact, QString queueExtension,
                                           QString wrapupNote, QString wrapupUuid) const;

 private:
  // False (with a log line) when the account of these calls is no longer the signed-in one.
  bool accountStillSignedIn(const char* call) const;

  QString host_;
  std::optional<QString> account_;
};

}  // namespace tesmo
