#pragma once
// The answer of /desktop/login and /desktop/autologin, read and checked as a whole before
// anything of it is stored, and the storing itself (profile and SIP user in preferences; SIP
// password, session cookie and re-login values in the credential store).
#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

#include "tesmo_desktop/core/network/http_response.h"

namespace tesmo {

class SipEngineControl;

struct SignInUser {
  QString userEmail;
  QString firstName;
  QString lastName;
  QString image;
  QString domainUuid;
  std::optional<QString> serverVersion;
};

struct SipCredentials {
  QString extension;
  QString sipPassword;
  QString sipUsername;
  QString domain;
};

struct SignInAnswer {
  QJsonObject body;
  std::optional<QString> sessionId;
  std::optional<SignInUser> user;
  SipCredentials sip;

  // Error texts of an answer that cannot be used.
  static QString missingCredentialsText() { return QStringLiteral("SIP credentials missing from response"); }
  static QString incompleteCredentialsText() { return QStringLiteral("Incomplete SIP credentials from backend"); }
  static QString invalidDomainText() { return QStringLiteral("The SIP domain in the server's answer is not a valid host name"); }

  // The usable answer, or the failure text. Checks the user fields (strings or absent), that
  // all four SIP values are present and non-empty, and that the SIP domain is a bare host.
  static std::variant<SignInAnswer, QString> read(const QJsonObject& body);
};

// Preference keys of the signed-in account (removed on sign-out / account switch).
QStringList accountPreferenceKeys();
inline constexpr const char* kSipPasswordKey = "sip_password";

// Stores a validated answer: SIP password first (a store that refuses ends it with an error
// text and nothing else written), then the Set-Cookie cookie, the body's session id, the
// profile, the re-login values and the SIP user preferences. Gives the server version to
// the SIP engine. None on success, else the failure text.
QCoro::Task<std::optional<QString>> storeSignIn(HttpResponse response, SignInAnswer answer, QString reloginHost,
                                                QString reloginUser, QString reloginPassword, SipEngineControl* sip);

}  // namespace tesmo
