#pragma once
// How a meeting call fails. A failed control-plane call gives a MeetFailure (after one
// failure event on the client's stream); an answer that arrived but cannot be read gives a
// MeetMalformedResponse (no event). Both travel in a MeetResult instead of exceptions.
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace tesmo::meet {

enum class MeetFailureCode {
  notAdmitted,
  declined,
  roomEnded,
  unauthorized,
  mediaUnavailable,
  notFound,
  rateLimited,
  invalidRequest,
  unsupported,
  network,
  timeout,
  disconnected,
  server,
  unknown,
};

// "notFound" (the wire and message form of a value).
QString meetFailureCodeName(MeetFailureCode code);
// "MeetFailureCode.notFound" (the text form of a value).
QString meetFailureCodeText(MeetFailureCode code);

struct MeetFailure {
  static inline const QString kTimeoutMessage = QStringLiteral("The meeting service took too long to respond.");
  static inline const QString kNetworkMessage = QStringLiteral("Could not reach the meeting service.");
  static inline const QString kInvalidResponseMessage = QStringLiteral("Meeting service returned an invalid response.");
  static inline const QString kRequestFailedMessage = QStringLiteral("Request failed");
  static inline const QString kClosedMessage = QStringLiteral("This meeting's connection to the meeting service was closed.");
  static inline const QString kClosedCause = QStringLiteral("the meeting client was disposed");

  MeetFailureCode code = MeetFailureCode::unknown;
  QString message;                    // shown to the user unchanged
  std::optional<int> statusCode;      // none when there was no answer
  QString cause;                      // what caused it (the timeout or network error), empty when none
  std::optional<QString> serverCode;  // the server's own code exactly as sent

  // The failure of an answer outside 200..299.
  static MeetFailure fromResponse(int status, const QJsonObject& response);
  // The failure of a request that got no answer.
  static MeetFailure network(const QString& cause);
  static MeetFailure timedOut(const QString& cause);
  // The failure of a call made on a client that was disposed: nothing was sent.
  static MeetFailure clientClosed();
  bool isClientClosed() const { return cause == kClosedCause && statusCode == std::nullopt; }
  // The code that a server code, a message and a status give (first rule that matches).
  static MeetFailureCode mapCode(const std::optional<QString>& serverCode, const QString& message, int status);

  // "MeetException(notFound): message".
  QString toString() const;
  bool operator==(const MeetFailure&) const = default;
};

// An answer inside 200..299 that lacks a key a record needs, or holds a value of the wrong
// JSON type, or is not JSON at all.
struct MeetMalformedResponse {
  QString reason;
  QString toString() const { return QStringLiteral("Malformed meeting service response: ") + reason; }
  bool operator==(const MeetMalformedResponse&) const = default;
};

// An operation without a result.
struct MeetDone {
  bool operator==(const MeetDone&) const = default;
};

// The result of a meeting call: the value, or a failure, or a malformed answer.
template <typename T>
class MeetResult {
 public:
  // An unknown failure (only so that results can be stored before they are known).
  MeetResult() : state_(std::in_place_index<1>) {}
  MeetResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  MeetResult(MeetFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}
  MeetResult(MeetMalformedResponse malformed) : state_(std::in_place_index<2>, std::move(malformed)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  // The failure of a failed call (the exception of the service's design), else null.
  const MeetFailure* failure() const { return std::get_if<1>(&state_); }
  const MeetMalformedResponse* malformed() const { return std::get_if<2>(&state_); }
  // What went wrong, for logs and for a screen that shows it.
  QString errorText() const {
    if (const auto* f = failure()) return f->message;
    if (const auto* m = malformed()) return m->toString();
    return {};
  }
  // The same error carried over to a result of another type (only for results that failed).
  template <typename U>
  MeetResult<U> error() const {
    if (const auto* f = failure()) return MeetResult<U>(*f);
    return MeetResult<U>(*malformed());
  }

 private:
  std::variant<T, MeetFailure, MeetMalformedResponse> state_;
};

}  // namespace tesmo::meet

Q_DECLARE_METATYPE(tesmo::meet::MeetFailure)
