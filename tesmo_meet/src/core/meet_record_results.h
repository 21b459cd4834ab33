#pragma once
// Shared by the endpoint methods of the meeting client: turning an answer into records (a
// failed call passes its failure on, a record that cannot be read makes the answer
// malformed), and the credentials a call goes out with.
#include <QJsonObject>
#include <QList>
#include <QString>

#include "tesmo_meet/src/core/meet_failure.h"
#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {

// The record that read() makes of the whole answer.
template <typename T, typename Read>
MeetResult<T> meetReadAnswer(const MeetResult<QJsonObject>& answer, const QString& what, Read read) {
  if (!answer.ok()) return answer.template error<T>();
  MeetRecordReader reader(answer.value(), what);
  T value = read(reader);
  if (reader.malformed()) return MeetMalformedResponse{reader.error()};
  return value;
}

// The record that read() makes of the answer's object under key, which must be there.
template <typename T, typename Read>
MeetResult<T> meetReadRequiredObject(const MeetResult<QJsonObject>& answer, const QString& key, Read read) {
  if (!answer.ok()) return answer.template error<T>();
  const QJsonValue value = answer.value().value(key);
  if (!value.isObject()) return MeetMalformedResponse{QStringLiteral("\"%1\" is missing or not an object").arg(key)};
  MeetRecordReader reader(value.toObject(), key);
  T value2 = read(reader);
  if (reader.malformed()) return MeetMalformedResponse{reader.error()};
  return value2;
}

// The records of the object elements of the answer's array under key (missing or null: none).
template <typename T, typename Read>
MeetResult<QList<T>> meetReadList(const MeetResult<QJsonObject>& answer, const QString& key, Read read) {
  if (!answer.ok()) return answer.template error<QList<T>>();
  MeetRecordReader outer(answer.value(), key);
  const QList<QJsonObject> elements = outer.objectList(key);
  if (outer.malformed()) return MeetMalformedResponse{outer.error()};
  QList<T> list;
  list.reserve(elements.size());
  for (const QJsonObject& element : elements) {
    MeetRecordReader reader(element, key);
    list.append(read(reader));
    if (reader.malformed()) return MeetMalformedResponse{reader.error()};
  }
  return list;
}

// Done, or the failure of the call (the answer's content is not read).
inline MeetResult<MeetDone> meetDoneOf(const MeetResult<QJsonObject>& answer) {
  if (!answer.ok()) return answer.error<MeetDone>();
  return MeetDone{};
}

// A call made with a guest token carries it itself and is never retried; without one the
// provider's token is used.
inline MeetSendOptions meetAuthorityOptions(const std::optional<QString>& guestToken) {
  MeetSendOptions options;
  if (guestToken) {
    options.headers.append({QByteArrayLiteral("authorization"), "Bearer " + guestToken->toUtf8()});
  } else {
    options.authenticated = true;
  }
  return options;
}

// A read with the call's credentials, past any cache.
inline MeetSendOptions meetReadOptions(const std::optional<QString>& guestToken) {
  MeetSendOptions options = meetAuthorityOptions(guestToken);
  options.bypassCache = true;
  return options;
}

// A write with the call's credentials and its JSON body (an empty object unless given).
inline MeetSendOptions meetWriteOptions(const std::optional<QString>& guestToken, std::optional<QJsonObject> body = QJsonObject()) {
  MeetSendOptions options = meetAuthorityOptions(guestToken);
  options.body = std::move(body);
  return options;
}

// A call that carries its own bearer token (a guest or review token).
inline MeetSendOptions meetBearerOptions(const QString& token) {
  MeetSendOptions options;
  options.headers.append({QByteArrayLiteral("authorization"), "Bearer " + token.toUtf8()});
  return options;
}

// A call with the credential provider's token.
inline MeetSendOptions meetProviderOptions() {
  MeetSendOptions options;
  options.authenticated = true;
  return options;
}

}  // namespace tesmo::meet
