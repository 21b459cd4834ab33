#pragma once
// Every link the system hands to the program (tel, callto, sip, sips, the product scheme tesmo
// and meeting page addresses) is parsed here and published on one of three broadcast streams: dial requests,
// meeting links and auto-login requests. Repeats within two seconds are dropped; an
// auto-login token is published at most once, ever (its SHA-256 digest is remembered).
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "tesmo_desktop/core/session/meet_deep_link.h"

namespace tesmo {

struct LinkUri;

struct DialDeepLink {
  QString number;
  bool autoDial = false;
  // The host a sip or sips link names (lower case, without a port): the number is callable only
  // on that phone system. None for tel, callto and the product's own links.
  std::optional<QString> sipHost = std::nullopt;
  bool operator==(const DialDeepLink&) const = default;

  // A dial link of the product scheme (tesmo://dial/<number>, tesmo://tesmoapp/<number>).
  static std::optional<DialDeepLink> tryParse(const QString& link);
  // Keeps "+" (leading only), 0-9, "*" and "#"; at most 32 characters; none when empty.
  static std::optional<QString> sanitizeNumber(const QString& text);
};

struct AutoLoginDeepLink {
  QString token;
  QString domain;
  bool operator==(const AutoLoginDeepLink&) const = default;
};

struct TelUri {
  QString number;
  std::optional<QString> ext;
  std::optional<QString> phoneContext;
  QString scheme;
  // sip and sips: the host after "@", in lower case, without its port.
  std::optional<QString> host;

  // tel, callto, sip and sips links whose target is a number; none otherwise (a sip link also
  // needs a host).
  static std::optional<TelUri> tryParse(const QString& link);
  DialDeepLink toDialLink() const { return DialDeepLink{number, true, host}; }
};

inline constexpr const char* kLastAutologinTokenKey = "last_processed_autologin_token";

class DeepLinkService : public QObject {
  Q_OBJECT
 public:
  // Milliseconds of a monotonic clock (tests drive the two-second window with it).
  using Clock = std::function<qint64()>;
  // The link arguments of the program's own launch.
  using InitialArguments = std::function<QStringList()>;

  static constexpr qint64 kRepeatWindowMs = 2000;

  explicit DeepLinkService(QObject* parent = nullptr);
  ~DeepLinkService() override;

  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setInitialArguments(InitialArguments source) { initialArguments_ = std::move(source); }

  // Handles the links among the program's own launch arguments.
  void initialize();
  // The entry point of the host: the arguments of a later launch, forwarded to this instance.
  // Arguments that are not links of our schemes (options, files) are skipped.
  void handleLinkArguments(const QStringList& arguments);
  // Handles one link.
  void handleLink(const QString& link);
  // Stops publishing; later links are ignored.
  void dispose();

  // True for an argument that is a link of one of our schemes.
  static bool isLinkArgument(const QString& argument);
  // The link text with the value of a token parameter left out (for logging).
  static QString redactedForLog(const QString& link);
  // The meeting link a meeting page address stands for, or none.
  static std::optional<meet::MeetDeepLink> meetingAddressLink(const QString& link);
  // Lower-case hexadecimal SHA-256 of the token.
  static QString tokenDigest(const QString& token);

 Q_SIGNALS:
  void events(const tesmo::AutoLoginDeepLink& link);
  void dialEvents(const tesmo::DialDeepLink& link);
  void meetEvents(const tesmo::meet::MeetDeepLink& link);

 private:
  void publishDial(const QString& text, const DialDeepLink& link);
  void publishMeet(const meet::MeetDeepLink& meeting);
  void handleAutoLogin(const LinkUri& uri);

  Clock clock_;
  InitialArguments initialArguments_;
  bool disposed_ = false;
  std::optional<std::pair<QString, qint64>> lastDial_;
  std::optional<std::pair<QString, qint64>> lastMeet_;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::DialDeepLink)
Q_DECLARE_METATYPE(tesmo::AutoLoginDeepLink)
Q_DECLARE_METATYPE(tesmo::meet::MeetDeepLink)
