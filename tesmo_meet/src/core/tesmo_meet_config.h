#pragma once
// The meeting control plane's address, checked once when the configuration is made.
// (Meetings core; kept beside the desktop library until the meetings package has its own home.)
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace tesmo::meet {

class TesmoMeetConfig {
 public:
  // The configuration, or the argument error naming controlPlaneBaseUri. Rules: an absolute
  // URI with scheme and host; http or https only; plain http only to localhost, 127.0.0.1
  // or ::1; the path, trailing slashes removed, ends in "/meet/api/v1".
  static std::variant<TesmoMeetConfig, QString> create(const QUrl& controlPlaneBaseUri);

  // The normalised base URI (trailing slashes of the path removed).
  const QUrl& controlPlaneBaseUri() const { return base_; }
  // base + "/" + relative path (leading slashes of the relative path ignored).
  QUrl endpoint(const QString& relativePath) const;

  bool operator==(const TesmoMeetConfig& other) const { return base_ == other.base_; }

 private:
  explicit TesmoMeetConfig(QUrl base) : base_(std::move(base)) {}
  QUrl base_;
};

// True for the hosts where plain http is allowed (local development).
bool isLoopbackHost(const QString& host);

}  // namespace tesmo::meet
