#pragma once
// The meeting control plane's address, checked once when the configuration is made.
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace tesmo::meet {

class TesmoMeetConfig {
 public:
  // The configuration, or the argument error naming controlPlaneBaseUri. Rules, in order:
  // an absolute URI with scheme and host; http or https only; over https (or plain http to
  // localhost, 127.0.0.1 or ::1) the path without trailing slashes ends in "/meet/api/v1";
  // plain http to any other host is refused.
  static std::variant<TesmoMeetConfig, QString> create(const QUrl& controlPlaneBaseUri);

  // The normalised base URI: scheme, user info, host and port of the given URI, its path
  // without trailing slashes, no query and no fragment.
  const QUrl& baseUri() const { return base_; }
  const QUrl& controlPlaneBaseUri() const { return base_; }
  // base + "/" + relative path (leading slashes of the relative path ignored); no query.
  QUrl endpoint(const QString& relativePath) const;
  // The base with its path cut after the first segment "meet" (no segment at all when there
  // is none), then "/m/placeholder": /meet/api/v1 gives /meet/m/placeholder.
  QUrl meetingUri() const;
  // Scheme, host and port of the base (where the control plane's tokens may go).
  bool isSameOrigin(const QUrl& url) const;
  // Whether a link handed out by the control plane (recordings, files, pages) may be opened
  // or fetched: https, or the control plane's own origin; never with user info.
  bool isSafeLink(const QUrl& url) const;

  bool operator==(const TesmoMeetConfig& other) const { return base_ == other.base_; }

 private:
  explicit TesmoMeetConfig(QUrl base) : base_(std::move(base)) {}
  QUrl base_;
};

// True for the hosts where plain http is allowed (local development).
bool isLoopbackHost(const QString& host);

// A URL as it may appear in a log: scheme, host, port and path, without user info, query
// or fragment (access tokens travel in queries).
QString meetLoggableUrl(const QUrl& url);

}  // namespace tesmo::meet
