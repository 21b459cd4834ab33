/*
 * Fetches a page of voicemails and the audio of a single message from the tenant's host. Both
 * requests build a tenant URL, wait for the HTTP client, check the status and end with a value or
 * with nothing; the reason for a failure goes only to the log. The page is parsed from a complete
 * body, whereas audio is read chunk by chunk under a size limit and a stall limit, with progress
 * reported on the way. Audio is handed over only after the whole transfer has ended without error.
 */
#include "tesmo_desktop/features/voicemails/services/voicemails_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <qcoro/qcoronetworkreply.h>

#include "platform/log.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("VoicemailsService"));

}  // namespace

bool VoicemailsService::isValidMessageId(const QString& uuid) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
  return pattern.match(uuid).hasMatch();
}

QString VoicemailsService::mediaTypeOf(const QByteArray& contentType) {
  if (contentType.isEmpty()) return QStringLiteral("audio/wav");
  const int semicolon = contentType.indexOf(';');
  // "audio/mpeg; charset=binary" gives "audio/mpeg"; a header without a semicolon is used whole.
  return QString::fromLatin1(semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed();
}

// Static, with the host taken by value: the coroutine keeps its own copy and does not depend on a
// service object that may be gone when the answer comes.
QCoro::Task<std::optional<VoicemailResponse>> VoicemailsService::fetchVoicemailsFrom(QString host, int page) {
  const std::optional<QUrl> url = tenantUrl(host, QStringLiteral("/desktop/voicemails/%1/2").arg(page));
  if (!url) {
    log(QStringLiteral("Exception in fetchVoicemails: invalid tenant host"));
    co_return std::nullopt;
  }
  const HttpResponse response = co_await ApiClient::get(*url);
  if (response.failed()) {
    log(QStringLiteral("Exception in fetchVoicemails: ") + response.error);
    co_return std::nullopt;
  }
  // A 302 is read like a 200, so its body must pass the same checks below.
  if (response.status == 200 || response.status == 302) {
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    if (!doc.isObject()) {
      log(QStringLiteral("Exception in fetchVoicemails: the answer is not a JSON object"));
      co_return std::nullopt;
    }
    const QJsonObject body = doc.object();
    // The HTTP status alone does not mean success: the body must also carry the text "success"
    // under "result".
    if (body.value(QLatin1String("result")).toString() != QLatin1String("success")) {
      // Going through a variant also logs a message sent as a number, which a plain toString would
      // turn into empty text.
      log(QStringLiteral("Error fetching voicemails: ") + body.value(QLatin1String("message")).toVariant().toString());
      co_return std::nullopt;
    }
    QString error;
    std::optional<VoicemailResponse> result = VoicemailResponse::fromJson(body, &error);
    if (!result) log(QStringLiteral("Exception in fetchVoicemails: ") + error);
    co_return result;
  }
  if (response.status == 401) {
    log(QStringLiteral("Unauthorized: Session may have expired."));
  } else {
    log(QStringLiteral("Failed to load voicemails. Status: %1").arg(response.status));
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<VoicemailAudio>> VoicemailsService::downloadVoicemailFrom(
    QString host, QString uuid, std::function<void(double)> onProgress) {
  // The id goes into the path: only plain ids, percent-encoded all the same.
  if (!isValidMessageId(uuid)) {
    log(QStringLiteral("Exception in downloadVoicemail: not a valid message id"));
    co_return std::nullopt;
  }
  const QString path = QStringLiteral("/desktop/playvoicemail/") + QString::fromLatin1(QUrl::toPercentEncoding(uuid));
  const std::optional<QUrl> url = tenantUrl(host, path);
  if (!url) {
    log(QStringLiteral("Exception in downloadVoicemail: invalid tenant host"));
    co_return std::nullopt;
  }
  const StreamedResponse response = co_await ApiClient::download(*url);
  if (response.failed()) {
    log(QStringLiteral("Exception in downloadVoicemail: ") + response.error);
    co_return std::nullopt;
  }
  if (response.status != 200 && response.status != 302) {
    log(QStringLiteral("Failed to download voicemail. Status: %1").arg(response.status));
    co_return std::nullopt;
  }
  VoicemailAudio audio;
  // Sets the default type first, so an answer without a content-type header still has one.
  audio.mimeType = mediaTypeOf(QByteArray());
  qint64 expected = 0;
  for (const auto& [name, value] : response.headers) {
    if (name.compare("content-type", Qt::CaseInsensitive) == 0) audio.mimeType = mediaTypeOf(value);
    // A length that is not a number reads as 0, which means unknown: the early size check passes
    // and no progress is reported.
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) expected = value.trimmed().toLongLong();
  }
  // Refuses a too large message before any of its body is read. The check in the loop is still
  // needed for a length that is absent or too small.
  if (expected > kMaxAudioBytes) {
    log(QStringLiteral("Exception in downloadVoicemail: the message is larger than %1 bytes").arg(kMaxAudioBytes));
    co_return std::nullopt;
  }
  const std::shared_ptr<QNetworkReply> reply = response.body;
  // The guard turns null if the reply is deleted during a wait, so it is tested at the start of
  // each round.
  QPointer<QNetworkReply> guard(reply.get());
  for (;;) {
    if (!guard) {
      log(QStringLiteral("Exception in downloadVoicemail: the connection went away"));
      co_return std::nullopt;
    }
    // Waiting data is read before isFinished is asked, because a finished reply can still hold its
    // last bytes. Leaving the loop first would cut off the end of the message.
    if (guard->bytesAvailable() > 0) {
      const QByteArray chunk = guard->readAll();
      // Checked before appending, so the buffer never grows past the limit of 33554432 bytes;
      // exactly that many are still accepted.
      if (audio.bytes.size() + chunk.size() > kMaxAudioBytes) {
        guard->abort();
        log(QStringLiteral("Exception in downloadVoicemail: the message is larger than %1 bytes").arg(kMaxAudioBytes));
        co_return std::nullopt;
      }
      audio.bytes.append(chunk);
      // With 250000 of 1000000 bytes received, the callback gets 0.25.
      if (expected > 0 && onProgress) onProgress(double(audio.bytes.size()) / double(expected));
      continue;
    }
    if (guard->isFinished()) break;
    // The limit of 30 s applies to each wait, not to the whole download: a slow message that keeps
    // arriving may take longer.
    const bool more = co_await qCoro(guard.data()).waitForReadyRead(std::chrono::milliseconds(kStallTimeoutMs));
    // A false result can also mean that the reply finished during the wait. Only a reply that is
    // still open and has no data counts as stalled; otherwise the loop goes round again.
    if (!more && guard && !guard->isFinished() && guard->bytesAvailable() == 0) {
      guard->abort();
      log(QStringLiteral("Exception in downloadVoicemail: no data for %1 s").arg(kStallTimeoutMs / 1000));
      co_return std::nullopt;
    }
  }
  // A broken connection also finishes the reply, so the error decides here whether the collected
  // bytes are a whole message or get dropped.
  if (guard->error() != QNetworkReply::NoError) {
    log(QStringLiteral("Exception in downloadVoicemail: ") + guard->errorString());
    co_return std::nullopt;
  }
  co_return audio;
}

}  // namespace tesmo
