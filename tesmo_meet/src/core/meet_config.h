#pragma once
// The public meeting-link base (links that people share), the meeting code in typed text, and
// the control plane's capability document.
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

namespace tesmo::meet {

class MeetConfig {
 public:
  explicit MeetConfig(QString publicBase) : publicBase_(std::move(publicBase)) {}

  const QString& publicBase() const { return publicBase_; }
  // The public base without trailing "/", then "/m/".
  QString meetLinkPrefix() const;
  // The prefix followed by the meeting code as it is.
  QString meetLink(const QString& meetingCode) const;
  // The meeting code in what a user typed or pasted: in a meeting address, the first run of
  // letters, digits and "-" after "/m/" in its path (at most 64 of them, as a bare code), where
  // the address (the text around the run up to white space) is an https address with a host
  // (http too: it is joined over https, loopback hosts aside) or one of the program's own
  // (tesmo://meet/<code>); else the whole trimmed text when it is 6 to 64 such characters; none
  // otherwise.
  static std::optional<QString> parseMeetingInput(const QString& text);

  bool operator==(const MeetConfig&) const = default;

 private:
  QString publicBase_;
};

struct MeetCapabilities {
  bool available = false;
  QString apiVersion;
  QSet<QString> features;
  bool gatewayHealthy = false;

  static MeetCapabilities fromJson(const QJsonObject& json);
  // Available, healthy, version exactly "v1", and audio, video, screenShare, waitingRoom and
  // moderation all offered.
  bool isCompatibleV1() const;
  bool supports(const QString& feature) const;
  bool operator==(const MeetCapabilities&) const = default;
};

}  // namespace tesmo::meet
