/*
 * Turns link texts into dial, meeting and auto-login signals. Launch arguments pass through
 * isLinkArgument() to handleLink(), which picks a parser by scheme and then by host, and hands the
 * result to publishDial(), publishMeet() or handleAutoLogin(). Each of these holds back repeats in
 * its own way: the first two by a time window in memory, the last by a digest in the preferences.
 * Signals are not queued for late listeners, so receivers must be connected before initialize()
 * runs.
 */
#include "tesmo_desktop/core/session/deep_link_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/session/link_uri.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("DeepLinkService"));

bool isTelScheme(const QString& lowerScheme) {
  return lowerScheme == QLatin1String("tel") || lowerScheme == QLatin1String("callto") ||
         lowerScheme == QLatin1String("sip") || lowerScheme == QLatin1String("sips");
}

bool containsAsciiLetter(const QString& text) {
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return true;
  }
  return false;
}

// The host part of a SIP address's host and port ("pbx.example.com:5061", "[2001:db8::1]:5061"):
// lower case, without the port.
QString sipHostOf(const QString& hostPort) {
  QString host = hostPort.trimmed().toLower();
  // A bracketed IPv6 address contains colons of its own, so it is cut at "]" and keeps its
  // brackets: "[2001:db8::1]:5061" gives "[2001:db8::1]". Without a closing bracket the result is
  // empty, which makes TelUri::tryParse() reject the link.
  if (host.startsWith(QLatin1Char('['))) {
    const int close = host.indexOf(QLatin1Char(']'));
    return close < 0 ? QString() : host.left(close + 1);
  }
  const int colon = host.indexOf(QLatin1Char(':'));
  return colon < 0 ? host : host.left(colon);
}

// Counts from the first call, so a single value means nothing by itself; only differences between
// two values are used. Changes to the system time do not affect it.
qint64 monotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

}  // namespace

// --- parsers ----------------------------------------------------------------------------

std::optional<QString> DialDeepLink::sanitizeNumber(const QString& text) {
  // Only a "+" at the very first position counts, so a leading space loses it. "+1 (555) 010"
  // becomes "+1555010", while "+" alone gives none because no dialable character is left. The
  // limit of 32 includes the plus sign.
  const bool plus = text.startsWith(QLatin1Char('+'));
  QString kept;
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if ((u >= '0' && u <= '9') || u == '*' || u == '#') kept.append(c);
  }
  if (kept.isEmpty()) return std::nullopt;
  if (plus) kept.prepend(QLatin1Char('+'));
  return kept.left(32);
}

std::optional<DialDeepLink> DialDeepLink::tryParse(const QString& link) {
  const auto uri = LinkUri::parse(link);
  if (!uri || uri->scheme.toLower() != QLatin1String("tesmo")) return std::nullopt;
  const QString host = uri->host.toLower();
  if (host != QLatin1String("tesmoapp") && host != QLatin1String("dial")) return std::nullopt;
  const QStringList segments = uri->pathSegments();
  if (segments.isEmpty()) return std::nullopt;
  QString segment = segments.first();
  bool autoDial = false;
  if (segment.endsWith(QLatin1Char('&'))) {
    segment.chop(1);
    autoDial = true;
  }
  const auto flag = uri->queryValue(QStringLiteral("autodial"));
  if (flag) {
    const QString lower = flag->toLower();
    if (lower == QLatin1String("1") || lower == QLatin1String("true")) autoDial = true;
  }
  const auto number = sanitizeNumber(segment);
  if (!number) return std::nullopt;
  return DialDeepLink{*number, autoDial};
}

std::optional<TelUri> TelUri::tryParse(const QString& link) {
  const auto uri = LinkUri::parse(link);
  if (!uri) return std::nullopt;
  const QString scheme = uri->scheme.toLower();
  if (!isTelScheme(scheme)) return std::nullopt;
  const QStringList segments = uri->pathSegments();
  QString payload = segments.isEmpty() ? uri->host : segments.first();
  if (uri->hasFragment) payload += QLatin1Char('#') + uri->fragment;
  if (payload.isEmpty()) return std::nullopt;

  const QStringList pieces = payload.split(QLatin1Char(';'));
  QString target = pieces.first();
  QHash<QString, QString> params;
  for (int i = 1; i < pieces.size(); ++i) {
    const int eq = pieces[i].indexOf(QLatin1Char('='));
    // Parameters without a name or without "=" are skipped. Names are compared in lower case and
    // the first non-empty value wins: "555;ext=12;EXT=13" yields ext 12.
    if (eq < 1) continue;
    const QString key = pieces[i].left(eq).toLower();
    const QString value = pieces[i].mid(eq + 1);
    if (value.isEmpty() || params.contains(key)) continue;
    params.insert(key, value);
  }
  std::optional<QString> host;
  if (scheme == QLatin1String("sip") || scheme == QLatin1String("sips")) {
    const int at = target.indexOf(QLatin1Char('@'));
    if (at < 1) return std::nullopt;
    host = sipHostOf(target.mid(at + 1));
    if (host->isEmpty()) return std::nullopt;
    target = target.left(at).section(QLatin1Char(':'), 0, 0);
    if (target.isEmpty()) return std::nullopt;
  }
  // Names must be refused before sanitizing, which would otherwise strip the letters and turn
  // "alice2" into the callable number "2".
  if (containsAsciiLetter(target)) return std::nullopt;
  const auto number = DialDeepLink::sanitizeNumber(target);
  if (!number) return std::nullopt;
  TelUri result;
  result.number = *number;
  if (params.contains(QStringLiteral("ext"))) result.ext = params.value(QStringLiteral("ext"));
  if (params.contains(QStringLiteral("phone-context"))) result.phoneContext = params.value(QStringLiteral("phone-context"));
  result.scheme = scheme;
  result.host = host;
  return result;
}

// --- service ----------------------------------------------------------------------------

DeepLinkService::DeepLinkService(QObject* parent)
    : QObject(parent), clock_(&monotonicMs), initialArguments_([] { return QCoreApplication::arguments().mid(1); }) {
  // Registered so that the signals can carry these types over queued connections.
  qRegisterMetaType<DialDeepLink>();
  qRegisterMetaType<AutoLoginDeepLink>();
  qRegisterMetaType<meet::MeetDeepLink>();
}

DeepLinkService::~DeepLinkService() = default;

void DeepLinkService::initialize() {
  if (disposed_) return;
  // The default source leaves out the program's own path. A replacement set through
  // setInitialArguments() has to be in place before this call.
  handleLinkArguments(initialArguments_ ? initialArguments_() : QStringList());
}

bool DeepLinkService::isLinkArgument(const QString& argument) {
  const auto uri = LinkUri::parse(argument);
  if (!uri) return false;
  const QString scheme = uri->scheme.toLower();
  // A file path such as "C:\notes.txt" parses with the scheme "c" and is turned down here. Web
  // addresses pass only if they are meeting pages.
  return isTelScheme(scheme) || scheme == QLatin1String("tesmo") || meetingAddressLink(argument).has_value();
}

void DeepLinkService::handleLinkArguments(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (isLinkArgument(argument)) handleLink(argument.trimmed());
  }
}

QString DeepLinkService::redactedForLog(const QString& link) {
  const auto uri = LinkUri::parse(link);
  if (!uri || !uri->hasQuery) return link;
  QStringList kept;
  for (const QString& piece : uri->query.split(QLatin1Char('&'))) {
    // The name is decoded before the comparison, so "%74oken=abc" is left out as well. The kept
    // pieces stay in their encoded form.
    const QString key = percentDecode(piece.section(QLatin1Char('='), 0, 0));
    if (key == QLatin1String("token")) continue;
    kept.append(piece);
  }
  const QString text = link.trimmed();
  const int question = text.indexOf(QLatin1Char('?'));
  const int hash = text.indexOf(QLatin1Char('#'), question);
  QString out = text.left(question);
  if (!kept.isEmpty()) out += QLatin1Char('?') + kept.join(QLatin1Char('&'));
  if (hash >= 0) out += text.mid(hash);
  return out;
}

QString DeepLinkService::tokenDigest(const QString& token) {
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void DeepLinkService::handleLink(const QString& link) {
  if (disposed_) return;
  log(QStringLiteral("Received URI: ") + redactedForLog(link));
  const auto uri = LinkUri::parse(link);
  if (!uri) return;
  const QString scheme = uri->scheme.toLower();

  if (isTelScheme(scheme)) {
    const auto tel = TelUri::tryParse(link);
    if (!tel) {
      log(QStringLiteral("not a callable telephone URI: ") + link);
      return;
    }
    if (tel->ext) log(QStringLiteral("ignoring ;ext=%1 — the dialer has no post-dial DTMF path").arg(*tel->ext));
    if (tel->phoneContext) {
      log(QStringLiteral("ignoring ;phone-context=%1 — dialing the local number as given").arg(*tel->phoneContext));
    }
    publishDial(link, tel->toDialLink());
    return;
  }
  // Meeting page addresses use http or https, so they must be tried before the check that lets
  // only tesmo links through.
  if (const auto address = meetingAddressLink(link)) {
    publishMeet(*address);
    return;
  }
  if (scheme != QLatin1String("tesmo")) return;

  if (const auto meeting = meet::MeetDeepLink::tryParse(link)) {
    publishMeet(*meeting);
    return;
  }
  if (const auto dial = DialDeepLink::tryParse(link)) {
    publishDial(link, *dial);
    return;
  }
  // Reached only when neither the meeting nor the dial parser accepted the link.
  if (uri->host.toLower() == QLatin1String("autologin")) handleAutoLogin(*uri);
}

void DeepLinkService::handleAutoLogin(const LinkUri& uri) {
  const QString token = uri.queryValue(QStringLiteral("token")).value_or(QString());
  const QString domain = uri.queryValue(QStringLiteral("domain")).value_or(QString());
  if (token.isEmpty() || domain.isEmpty()) {
    log(QStringLiteral("Missing token or domain in URI"));
    return;
  }
  auto& prefs = platform::Preferences::instance();
  const QString digest = tokenDigest(token);
  if (prefs.getString(QString::fromLatin1(kLastAutologinTokenKey)) == digest) {
    log(QStringLiteral("Skipping already-processed autologin token"));
    return;
  }
  // Stored before the signal, so the same link arriving again, even during a slot or after a
  // restart, is skipped whether or not the sign-in succeeded. Only the digest is written to the
  // preferences, not the token.
  prefs.setString(QString::fromLatin1(kLastAutologinTokenKey), digest);
  Q_EMIT events(AutoLoginDeepLink{token, domain});
}

std::optional<meet::MeetDeepLink> DeepLinkService::meetingAddressLink(const QString& link) {
  // A meeting page address (https://host/meet/m/<code>, http only on a loopback host) stands
  // for the same meeting as its tesmo://meet link; a query (a mail's tracking, an invite's
  // details) does not change which meeting it is.
  const QUrl page(link.trimmed(), QUrl::StrictMode);
  const QString scheme = page.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  if (page.hasFragment()) return std::nullopt;
  const auto target = meet::MeetJoinTarget::fromMeetingUri(page);
  if (!target) return std::nullopt;
  QUrl origin;
  origin.setScheme(scheme);
  origin.setHost(page.host());
  if (page.port() != -1) origin.setPort(page.port());
  QUrl meetingUri = origin;
  meetingUri.setPath(QStringLiteral("/meet/m/") + target->meetingId);
  return meet::MeetDeepLink{target->meetingId, origin, meetingUri};
}

void DeepLinkService::publishMeet(const meet::MeetDeepLink& meeting) {
  const qint64 now = clock_();
  const QString key = meeting.key();
  // Compared by the meeting's key rather than the link text. A skipped repeat does not restart the
  // window: with one published at 0 ms, a repeat at 1500 is dropped and one at 2100 goes out.
  if (lastMeet_ && lastMeet_->first == key && now - lastMeet_->second < kRepeatWindowMs) return;
  lastMeet_ = {key, now};
  Q_EMIT meetEvents(meeting);
}

void DeepLinkService::publishDial(const QString& text, const DialDeepLink& link) {
  const qint64 now = clock_();
  // The original link text is compared, so "tel:555" followed at once by "callto:555" publishes
  // twice. Only the latest link is remembered; another one in between lets the first through
  // again.
  if (lastDial_ && lastDial_->first == text && now - lastDial_->second < kRepeatWindowMs) {
    log(QStringLiteral("Skipping duplicate dial link"));
    return;
  }
  lastDial_ = {text, now};
  Q_EMIT dialEvents(link);
}

void DeepLinkService::dispose() {
  // The flag makes initialize() and handleLink() return early, while the disconnects below release
  // the receivers even if the object lives on.
  disposed_ = true;
  disconnect(this, &DeepLinkService::events, nullptr, nullptr);
  disconnect(this, &DeepLinkService::dialEvents, nullptr, nullptr);
  disconnect(this, &DeepLinkService::meetEvents, nullptr, nullptr);
}

}  // namespace tesmo
