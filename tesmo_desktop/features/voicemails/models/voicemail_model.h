#pragma once
// One message of the voicemail box as the tenant delivers it, and one page of messages with
// the box total and the unread count.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tesmo {

struct VoicemailModel {
  qint64 createdEpoch = 0;
  std::optional<qint64> readEpoch;  // nothing: unread
  QString voicemailMessageUuid;
  QString callerIdName;
  QString callerIdNumber;
  std::optional<QString> calleeIdName;
  std::optional<QString> calleeIdNumber;
  qint64 duration = 0;

  static VoicemailModel fromJson(const QJsonObject& json);
  VoicemailModel copyAsRead(qint64 epochSeconds) const;
  bool isUnread() const { return !readEpoch.has_value(); }
  bool operator==(const VoicemailModel&) const = default;
};

struct VoicemailResponse {
  QList<VoicemailModel> content;
  qint64 count = 0;
  qint64 unreadCount = 0;

  // Nothing (with the reason in error) when "content" is not a list or one element is not an object.
  static std::optional<VoicemailResponse> fromJson(const QJsonObject& json, QString* error = nullptr);
};

// The row title: name and number, the number once when they are equal, the number alone
// without a name.
QString voicemailDisplayName(const VoicemailModel& voicemail);
// The avatar's name: the trimmed name, else the number.
QString voicemailAvatarName(const VoicemailModel& voicemail);

}  // namespace tesmo
