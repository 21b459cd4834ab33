#pragma once
// The meeting control-plane client: its own HTTP transport, bearer tokens from a credential
// provider, and a synchronous broadcast stream of meeting events. It keeps the credentials
// and the attachment delegate alive but never disposes them.
#include <QByteArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate;

// A failed meeting request.
struct MeetFailure {
  QString code;  // "disposed", "network", "http"
  QString message;
  int status = 0;
};

struct MeetResponse {
  int status = 0;
  QByteArray body;
  std::optional<MeetFailure> failure;
  bool ok() const { return !failure; }
};

class TesmoMeetClient : public QObject {
  Q_OBJECT
 public:
  explicit TesmoMeetClient(TesmoMeetConfig config, std::shared_ptr<MeetCredentialProvider> credentials = {},
                           std::shared_ptr<TesmoMeetAttachmentDelegate> attachmentDelegate = {});
  ~TesmoMeetClient() override;

  const TesmoMeetConfig& config() const { return config_; }
  MeetCredentialProvider* credentials() const { return credentials_.get(); }
  TesmoMeetAttachmentDelegate* attachmentDelegate() const { return delegate_.get(); }
  bool isDisposed() const { return disposed_; }

  // Sends a request to base + relativePath. Authenticated requests carry the provider's
  // token as a bearer token (none when the provider has none).
  QCoro::Task<MeetResponse> send(QByteArray method, QString relativePath, QJsonValue body = {},
                                 bool authenticated = true);

  // Publishes one event to the listeners of meetEvents (nothing once disposed).
  void emitEvent(const MeetEvent& event);

  // Marks the client disposed, closes its transport and its event stream; a second call does
  // nothing. The credentials and the attachment delegate stay as they are.
  QCoro::Task<void> dispose();

 Q_SIGNALS:
  void meetEvents(const tesmo::meet::MeetEvent& event);

 private:
  QCoro::Task<MeetResponse> sendOnce(QByteArray method, QUrl url, QByteArray body, std::optional<QString> token);

  TesmoMeetConfig config_;
  std::shared_ptr<MeetCredentialProvider> credentials_;
  std::shared_ptr<TesmoMeetAttachmentDelegate> delegate_;
  QPointer<QNetworkAccessManager> network_;
  bool disposed_ = false;
};

}  // namespace tesmo::meet
