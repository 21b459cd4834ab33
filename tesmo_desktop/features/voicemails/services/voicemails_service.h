#pragma once
// The voicemail box over the tenant's REST: one page of messages, and one message's audio,
// streamed into memory with progress.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/voicemails/models/voicemail_model.h"

namespace tesmo {

struct VoicemailAudio {
  QByteArray bytes;
  QString mimeType;
};

class VoicemailsService {
 public:
  // The most audio one message may bring into memory.
  static constexpr qint64 kMaxAudioBytes = 32 * 1024 * 1024;
  // The longest wait for the next part of the audio.
  static constexpr int kStallTimeoutMs = 30000;

  explicit VoicemailsService(QString host) : host_(std::move(host)) {}
  const QString& host() const { return host_; }

  // GET /desktop/voicemails/<page>/2; page counts from 1.
  QCoro::Task<std::optional<VoicemailResponse>> fetchVoicemails(int page) const { return fetchVoicemailsFrom(host_, page); }
  // GET /desktop/playvoicemail/<uuid>; onProgress gets the fraction received when the
  // server names the length.
  QCoro::Task<std::optional<VoicemailAudio>> downloadVoicemail(QString uuid, std::function<void(double)> onProgress) const {
    return downloadVoicemailFrom(host_, std::move(uuid), std::move(onProgress));
  }

  static QCoro::Task<std::optional<VoicemailResponse>> fetchVoicemailsFrom(QString host, int page);
  static QCoro::Task<std::optional<VoicemailAudio>> downloadVoicemailFrom(QString host, QString uuid,
                                                                         std::function<void(double)> onProgress);
  // A message id the path may carry: 1 to 64 letters, digits and hyphens.
  static bool isValidMessageId(const QString& uuid);
  // The media type of a content-type header: up to the first ";", trimmed; "audio/wav" when absent.
  static QString mediaTypeOf(const QByteArray& contentType);

 private:
  QString host_;
};

}  // namespace tesmo
