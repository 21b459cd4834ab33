#include "tesmo_meet/src/core/tesmo_meet_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <qcoro/qcorosignal.h>

#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"

namespace tesmo::meet {

TesmoMeetClient::TesmoMeetClient(TesmoMeetConfig config, std::shared_ptr<MeetCredentialProvider> credentials,
                                 std::shared_ptr<TesmoMeetAttachmentDelegate> attachmentDelegate)
    : config_(std::move(config)),
      credentials_(credentials ? std::move(credentials) : std::make_shared<NoMeetCredentialProvider>()),
      delegate_(std::move(attachmentDelegate)),
      network_(new QNetworkAccessManager(this)) {
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  network_->setCookieJar(nullptr);
}

TesmoMeetClient::~TesmoMeetClient() = default;

void TesmoMeetClient::emitEvent(const MeetEvent& event) {
  if (disposed_) return;
  Q_EMIT meetEvents(event);
}

QCoro::Task<void> TesmoMeetClient::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  disconnect(this, &TesmoMeetClient::meetEvents, nullptr, nullptr);
  if (network_) {
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) reply->abort();
    network_->deleteLater();
    network_ = nullptr;
  }
  co_return;
}

QCoro::Task<MeetResponse> TesmoMeetClient::send(QByteArray method, QString relativePath, QJsonValue body,
                                                bool authenticated) {
  const QUrl url = config_.endpoint(relativePath);
  const QByteArray payload =
      body.isUndefined() || body.isNull()
          ? QByteArray()
          : (body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
  QPointer<TesmoMeetClient> self(this);
  // The provider is kept alive for the whole request even if the client goes away.
  const std::shared_ptr<MeetCredentialProvider> credentials = credentials_;
  std::optional<QString> token;
  if (authenticated) token = co_await credentials->accessToken(false);
  if (!self) co_return MeetResponse{0, {}, MeetFailure{QStringLiteral("disposed"), QStringLiteral("client disposed")}};
  co_return co_await sendOnce(method, url, payload, token);
}

QCoro::Task<MeetResponse> TesmoMeetClient::sendOnce(QByteArray method, QUrl url, QByteArray body,
                                                    std::optional<QString> token) {
  if (disposed_ || !network_) {
    co_return MeetResponse{0, {}, MeetFailure{QStringLiteral("disposed"), QStringLiteral("client disposed")}};
  }
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  if (!body.isEmpty()) request.setRawHeader("Content-Type", "application/json");
  if (token && !token->isEmpty()) request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
  QNetworkReply* reply = network_->sendCustomRequest(request, method, body);
  QPointer<QNetworkReply> guard(reply);
  if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
  if (!guard) co_return MeetResponse{0, {}, MeetFailure{QStringLiteral("disposed"), QStringLiteral("client disposed")}};
  reply->deleteLater();
  MeetResponse response;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (disposed_) {
    response.failure = MeetFailure{QStringLiteral("disposed"), QStringLiteral("client disposed")};
  } else if (!status.isValid()) {
    response.failure = MeetFailure{QStringLiteral("network"), reply->errorString()};
  } else {
    response.status = status.toInt();
    response.body = reply->readAll();
    if (response.status < 200 || response.status > 299) {
      response.failure = MeetFailure{QStringLiteral("http"), QStringLiteral("HTTP %1").arg(response.status), response.status};
    }
  }
  co_return response;
}

}  // namespace tesmo::meet
