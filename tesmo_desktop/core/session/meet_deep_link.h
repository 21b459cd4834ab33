#pragma once
// Meeting links of the product scheme: tesmo://meet/<code>?origin=<meeting server>.
#include <QString>
#include <QUrl>
#include <optional>

namespace tesmo::meet {

// Where a meeting page address leads: the meeting server's host and the meeting id.
struct MeetJoinTarget {
  QString host;  // host, with ":port" when the address gave one
  QString meetingId;

  // The target of a meeting page address https://host/meet/m/<code> (http only on a
  // loopback host); none for anything else.
  static std::optional<MeetJoinTarget> fromMeetingUri(const QUrl& uri);
};

struct MeetDeepLink {
  QString code;
  QUrl origin;
  QUrl meetingUri;  // origin + "/meet/m/" + code

  // The text that identifies the link (used to recognise repeats).
  QString key() const { return meetingUri.toString(QUrl::FullyEncoded); }

  // A meeting link, or none for every other link.
  static std::optional<MeetDeepLink> tryParse(const QString& link);
};

// Meeting codes: letters, digits and "-", 6 to 64 characters.
bool isValidMeetingCode(const QString& code);

}  // namespace tesmo::meet
