/*
 * Turns error answers, missing answers and calls on a closed client into MeetFailure values. An
 * error answer goes through fromResponse, which picks a code and a message out of the JSON body
 * and hands them with the HTTP status to mapCode. The other factories set a fixed code and message
 * and leave the status unset, since no answer arrived. Apart from the constant lookup table no
 * state is kept between calls.
 */
#include "tesmo_meet/src/core/meet_failure.h"

#include "tesmo_meet/src/models/meet_json.h"

namespace tesmo::meet {

QString meetFailureCodeName(MeetFailureCode code) {
  switch (code) {
    case MeetFailureCode::notAdmitted: return QStringLiteral("notAdmitted");
    case MeetFailureCode::declined: return QStringLiteral("declined");
    case MeetFailureCode::roomEnded: return QStringLiteral("roomEnded");
    case MeetFailureCode::unauthorized: return QStringLiteral("unauthorized");
    case MeetFailureCode::mediaUnavailable: return QStringLiteral("mediaUnavailable");
    case MeetFailureCode::notFound: return QStringLiteral("notFound");
    case MeetFailureCode::rateLimited: return QStringLiteral("rateLimited");
    case MeetFailureCode::invalidRequest: return QStringLiteral("invalidRequest");
    case MeetFailureCode::unsupported: return QStringLiteral("unsupported");
    case MeetFailureCode::network: return QStringLiteral("network");
    case MeetFailureCode::timeout: return QStringLiteral("timeout");
    case MeetFailureCode::disconnected: return QStringLiteral("disconnected");
    case MeetFailureCode::server: return QStringLiteral("server");
    case MeetFailureCode::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

QString meetFailureCodeText(MeetFailureCode code) {
  return QStringLiteral("MeetFailureCode.") + meetFailureCodeName(code);
}

MeetFailureCode MeetFailure::mapCode(const std::optional<QString>& serverCode, const QString& message, int status) {
  // A server code found in the table wins over message and status. One that is not found is no
  // error: control falls through to the rules below, so "quota" with status 429 still gives
  // rateLimited.
  if (serverCode) {
    // Folds case and separators so that spellings meet the table's form: " Room-Ended " becomes
    // "room_ended". New table names must be lower case with underscores, or they can never match.
    QString folded = serverCode->trimmed().toLower();
    folded.replace(QLatin1Char('-'), QLatin1Char('_'));
    folded.replace(QLatin1Char(' '), QLatin1Char('_'));
    static const QList<std::pair<QString, MeetFailureCode>> table{
        {QStringLiteral("not_admitted"), MeetFailureCode::notAdmitted},
        {QStringLiteral("declined"), MeetFailureCode::declined},
        {QStringLiteral("declined_by_host"), MeetFailureCode::declined},
        {QStringLiteral("room_ended"), MeetFailureCode::roomEnded},
        {QStringLiteral("unauthorized"), MeetFailureCode::unauthorized},
        {QStringLiteral("media_unavailable"), MeetFailureCode::mediaUnavailable},
        {QStringLiteral("not_found"), MeetFailureCode::notFound},
        {QStringLiteral("rate_limited"), MeetFailureCode::rateLimited},
        {QStringLiteral("invalid_request"), MeetFailureCode::invalidRequest},
        {QStringLiteral("unsupported"), MeetFailureCode::unsupported},
        {QStringLiteral("network"), MeetFailureCode::network},
        {QStringLiteral("timeout"), MeetFailureCode::timeout},
        {QStringLiteral("disconnected"), MeetFailureCode::disconnected},
        {QStringLiteral("server"), MeetFailureCode::server},
        {QStringLiteral("server_error"), MeetFailureCode::server},
    };
    for (const auto& [name, code] : table) {
      if (folded == name) return code;
    }
  }
  // The message is tried before the status because it can be more specific: "Not admitted" with
  // status 403 gives notAdmitted, not unauthorized. The first two texts must match in full after
  // trimming and lower-casing.
  const QString text = message.trimmed().toLower();
  if (text == QLatin1String("not admitted")) return MeetFailureCode::notAdmitted;
  if (text == QLatin1String("declined by host")) return MeetFailureCode::declined;
  // Both words may stand anywhere, so "This meeting has already ended" matches too.
  if (text.contains(QLatin1String("meeting")) && text.contains(QLatin1String("ended"))) return MeetFailureCode::roomEnded;
  if (status == 401 || status == 403) return MeetFailureCode::unauthorized;
  if (status == 404) return MeetFailureCode::notFound;
  if (status == 429) return MeetFailureCode::rateLimited;
  if (status >= 500) return MeetFailureCode::server;
  // Must come after the single 4xx checks, since this range includes them. 422 ends here, while a
  // status below 400 with no matching code or text gives unknown.
  if (status >= 400 && status <= 499) return MeetFailureCode::invalidRequest;
  return MeetFailureCode::unknown;
}

MeetFailure MeetFailure::fromResponse(int status, const QJsonObject& response) {
  const QJsonValue errorValue = response.value(QStringLiteral("error"));
  // The "error" member may be an object or a plain string. For anything but an object this stays
  // empty, so the lookups in it below find nothing.
  const QJsonObject error = errorValue.isObject() ? errorValue.toObject() : QJsonObject();
  // A JSON null counts as absent: {"code": null, "error": {"code": "declined"}} takes its code
  // from the inner object.
  auto present = [](const QJsonValue& v) { return !v.isUndefined() && !v.isNull(); };

  std::optional<QString> serverCode;
  if (present(response.value(QStringLiteral("code")))) {
    serverCode = meetTextForm(response.value(QStringLiteral("code")));
  } else if (present(error.value(QStringLiteral("code")))) {
    serverCode = meetTextForm(error.value(QStringLiteral("code")));
  }

  // Code and message are looked up separately, so one may come from the top level and the other
  // from "error". This default stays when no place holds a message, and mapCode then sees it too.
  QString message = kRequestFailedMessage;
  if (present(response.value(QStringLiteral("message")))) {
    message = meetTextForm(response.value(QStringLiteral("message")));
  } else if (present(error.value(QStringLiteral("message")))) {
    message = meetTextForm(error.value(QStringLiteral("message")));
  } else if (errorValue.isString()) {
    message = errorValue.toString();
  }

  MeetFailure failure;
  failure.code = mapCode(serverCode, message, status);
  failure.message = message;
  failure.statusCode = status;
  failure.serverCode = serverCode;
  return failure;
}

MeetFailure MeetFailure::network(const QString& cause) {
  MeetFailure failure;
  failure.code = MeetFailureCode::network;
  failure.message = kNetworkMessage;
  // Kept apart from the message, which is shown to the user and stays the same whatever the cause.
  failure.cause = cause;
  return failure;
}

MeetFailure MeetFailure::timedOut(const QString& cause) {
  MeetFailure failure;
  failure.code = MeetFailureCode::timeout;
  failure.message = kTimeoutMessage;
  failure.cause = cause;
  return failure;
}

MeetFailure MeetFailure::clientClosed() {
  MeetFailure failure;
  failure.code = MeetFailureCode::unknown;
  failure.message = kClosedMessage;
  // isClientClosed() recognises this failure by this cause together with the unset status. The
  // code cannot serve for that, because unknown is also what mapCode falls back to.
  failure.cause = kClosedCause;
  return failure;
}

QString MeetFailure::toString() const {
  return QStringLiteral("MeetException(") + meetFailureCodeName(code) + QStringLiteral("): ") + message;
}

}  // namespace tesmo::meet
