/*
 * Follows one call at a time and turns its status events into at most one ring step and one accept
 * step. Each step picks the queue's or the extension's settings; while the queue is unknown, the
 * step is parked in a pending slot that either attemptPendingQueueLanding or a timer empties,
 * whichever comes first. The run coroutines then fetch the settings, apply the rule functions to
 * them and hand over to openExternal and present. Nothing is heard before initialize(), and a
 * landing that has started runs on even when its call is over.
 */
#include "tesmo_desktop/core/alerting/call_landing_crm_service.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/wrapup_call/models/local_contact_request.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_api.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"

namespace tesmo {

namespace {

const platform::Logger log{QStringLiteral("CallLandingCrmService")};
const QString kPlaceholder = QStringLiteral("{caller_number}");

// A missing member, or one that is not an object, reads as an empty object. The settings are then
// all undefined, the mode becomes "Do Nothing" and no landing opens.
QJsonObject objectMember(const QJsonObject& answer, const QString& key) {
  const QJsonValue value = answer.value(key);
  return value.isObject() ? value.toObject() : QJsonObject();
}

// A mode member as text; "Do Nothing" when missing.
QString modeText(const QJsonValue& value) {
  return value.isUndefined() ? QStringLiteral("Do Nothing") : landingFlagText(value);
}

// A member as text; empty when missing.
QString textOrEmpty(const QJsonValue& value) { return value.isUndefined() ? QString() : landingFlagText(value); }

// The number up to its first space.
QString firstWord(const QString& number) {
  // "0791234 mobile" gives "0791234"; a number that begins with a space gives an empty text.
  const qsizetype space = number.indexOf(QLatin1Char(' '));
  return space < 0 ? number : number.left(space);
}

int contactCheckType(CallLandingTrigger trigger) { return trigger == CallLandingTrigger::ring ? 1 : 3; }

}  // namespace

QString toString(CallLandingTrigger trigger) {
  return trigger == CallLandingTrigger::ring ? QStringLiteral("ring") : QStringLiteral("accept");
}

QString toString(CallLandingDirection direction) {
  return direction == CallLandingDirection::incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
}

// The flag rules compare these texts, so a JSON true becomes "true" and matches neither "1" nor
// "0".
QString landingFlagText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
      return asText(value);
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  }
  return QStringLiteral("null");
}

// Covers a setting that is absent, JSON null, or one of these words stored as text.
bool isNoCallLanding(const QString& mode) {
  return mode.isEmpty() || mode == QLatin1String("Do Nothing") || mode == QLatin1String("null") ||
         mode == QLatin1String("undefined");
}

// "Open Both" also satisfies opensLocalContact, so one landing can open the page and the contact
// window.
bool opensExternal(const QString& mode) {
  return mode == QLatin1String("Open External URL or CRM") || mode == QLatin1String("Open Both");
}

bool opensLocalContact(const QString& mode) {
  return mode == QLatin1String("Open Local Contact") || mode == QLatin1String("Open Both");
}

// The defaults differ by direction. A missing flag reads as "null", which is not "1", so outgoing
// calls stay off until switched on; it is not "0" either, so incoming calls stay on until switched
// off.
bool landingEnabledForDirection(CallLandingDirection direction, const QJsonValue& inbound, const QJsonValue& outbound) {
  if (direction == CallLandingDirection::outgoing) return landingFlagText(outbound) == QLatin1String("1");
  return landingFlagText(inbound) != QLatin1String("0");
}

// For an incoming call just one of the two triggers gets true, so the contact check may run at
// ring and again at accept while the landing opens once. With showContactPageBefore "1", ring
// gives true and accept false; with any other value it is the reverse.
bool extensionLandingActsOn(CallLandingTrigger trigger, CallLandingDirection direction, const QJsonValue& showContactPageBefore) {
  if (direction == CallLandingDirection::outgoing) return trigger == CallLandingTrigger::accept;
  const bool onRing = landingFlagText(showContactPageBefore) == QLatin1String("1");
  return trigger == (onRing ? CallLandingTrigger::ring : CallLandingTrigger::accept);
}

// Only "2" waits for the answer; every other value, a missing one included, acts at ring.
bool queueLocalContactActsOn(CallLandingTrigger trigger, const QJsonValue& showQueueWrapup) {
  const bool onAnswer = landingFlagText(showQueueWrapup) == QLatin1String("2");
  return trigger == (onAnswer ? CallLandingTrigger::accept : CallLandingTrigger::ring);
}

// A template ending in "?tel={caller_number}" with the number "+4912345" ends in
// "?tel=%2B4912345". A missing or null template gives an empty text, which the callers take as no
// page to open.
QString callLandingExternalUrl(const QJsonValue& urlTemplate, const QString& number) {
  QString url = urlTemplate.isUndefined() ? QString() : landingFlagText(urlTemplate).trimmed();
  if (url == QLatin1String("null") || url == QLatin1String("undefined")) return {};
  const qsizetype at = url.indexOf(kPlaceholder);
  if (at < 0) return url;
  url.remove(at, kPlaceholder.size());
  return url + QString::fromLatin1(QUrl::toPercentEncoding(number));
}

// Only the digits count, not spaces, brackets or a plus: "+49 (1) 234" has six and passes, while
// the short number "1234" has four and does not.
bool isExternalCallerNumber(const QString& number) {
  const QString trimmed = number.trimmed();
  if (trimmed.startsWith(QLatin1String("00"))) return false;
  int digits = 0;
  for (const QChar c : trimmed) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ++digits;
  }
  return digits >= 5;
}

// The match is exact, including case. An empty or other target keeps the page closed even when the
// mode asks for it.
bool isKnownLandingTarget(const QString& target) {
  return target == QLatin1String("External URL") || target == QLatin1String("Cliniko") ||
         target == QLatin1String("AutoTask") || target == QLatin1String("SalesForce");
}

// ---------------------------------------------------------------------------------------

CallLandingCrmService::CallLandingCrmService(CallEventSource* sip, QObject* parent)
    : QObject(parent), sip_(sip), opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

CallLandingCrmService::~CallLandingCrmService() { dispose(); }

void CallLandingCrmService::initialize() {
  QObject::disconnect(subscription_);
  if (sip_) subscription_ = connect(sip_, &CallEventSource::callEvent, this, &CallLandingCrmService::onCallEvent);
  QObject::disconnect(notifierConnection_);
  // setIdentitySource only stores how to connect; the connection is made here. A notifier set
  // after initialize() is therefore not heard until initialize() runs again.
  notifierConnection_ = listenToNotifier_ ? listenToNotifier_() : QMetaObject::Connection();
  log(QStringLiteral("initialized"));
}

void CallLandingCrmService::dispose() {
  QObject::disconnect(subscription_);
  subscription_ = {};
  QObject::disconnect(notifierConnection_);
  notifierConnection_ = {};
  // Forgetting the notifier means that initialize() after dispose() brings back the call events
  // alone, until setIdentitySource is called again.
  listenToNotifier_ = nullptr;
  reset();
}

// The first source that exists wins: the set function, then the call source if it also reports SIP
// status, then the stored preference. An empty domain from an earlier source does not lead on to
// the next.
QString CallLandingCrmService::tenantDomain() const {
  if (domain_) return domain_();
  if (auto* status = qobject_cast<SipStatusSource*>(sip_.data())) return status->domain();
  return platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
}

// Without an identity source the number is empty, which fails isExternalCallerNumber, so no
// extension landing starts.
CallLandingIdentity CallLandingCrmService::identityOf(const LandingCall& call) const {
  return identity_ ? identity_(call.event) : CallLandingIdentity{};
}

void CallLandingCrmService::onCallEvent(const CallEvent& event) {
  if (event.callId.isEmpty()) return;
  if (event.status == CallStatus::ended || event.status == CallStatus::failed) {
    // The end of some other call leaves the followed one alone.
    if (current_ && current_->callId == event.callId) reset();
    return;
  }
  // Tested after the end statuses, so a recovery event that reports an end still clears the call.
  if (event.isRecovery) return;
  if (!current_ || current_->callId != event.callId) {
    // A new call id replaces the followed call, and reset() stops the old call's timers so that
    // its waiting landings are dropped.
    reset();
    current_ = std::make_shared<LandingCall>();
    current_->callId = event.callId;
  }
  current_->event = event;
  // The first status that tells the direction fixes it, since a later one such as connected says
  // nothing about it. A direction from the identity source overrides it below.
  if (!current_->direction) {
    if (event.status == CallStatus::incoming) current_->direction = CallLandingDirection::incoming;
    if (event.status == CallStatus::calling) current_->direction = CallLandingDirection::outgoing;
  }
  const CallLandingIdentity identity = identityOf(*current_);
  if (identity.direction) current_->direction = identity.direction;
  if (!current_->direction) return;

  if (*current_->direction == CallLandingDirection::incoming) {
    // The flags are set before the landing starts, so repeated events for the same status do not
    // start it twice. An answer counts only after the ring was seen.
    if (event.status == CallStatus::incoming && !current_->rang) {
      current_->rang = true;
      onRing();
    } else if (event.status == CallStatus::connected && current_->rang && !current_->accepted) {
      current_->accepted = true;
      onAccept();
    }
    return;
  }
  // Outgoing calls have no ring step and do not wait for a queue; they go straight to the
  // extension settings.
  if (event.status == CallStatus::connected && !current_->accepted) {
    current_->accepted = true;
    if (isExternalCallerNumber(identity.number)) {
      current_->kind = LandingKind::extension;
      startExtensionLanding(CallLandingTrigger::accept, identity.number, CallLandingDirection::outgoing, current_->callId);
    }
  }
}

void CallLandingCrmService::onRing() {
  const CallLandingIdentity identity = identityOf(*current_);
  if (!identity.queueExtension.isEmpty()) {
    current_->kind = LandingKind::queue;
    startQueueLanding(CallLandingTrigger::ring, identity.queueExtension, identity.number, current_);
    return;
  }
  // The number is kept as it was at ring time. The object also serves as a token: the timer
  // compares its pointer to see whether this landing is still waiting.
  auto pending = std::make_shared<PendingLanding>(PendingLanding{identity.number});
  current_->pendingRing = pending;
  attemptPendingQueueLanding();
  // The timer is started even when the attempt above has already taken the landing; it then finds
  // the slot changed and does nothing.
  if (current_) scheduleExtensionLandingFallback(CallLandingTrigger::ring, pending);
}

void CallLandingCrmService::onAccept() {
  const CallLandingIdentity identity = identityOf(*current_);
  // A call that landed as a queue call at ring keeps that queue at accept, even if the identity no
  // longer names one.
  if (current_->kind == LandingKind::queue && !current_->queue.isEmpty()) {
    startQueueLanding(CallLandingTrigger::accept, current_->queue, identity.number, current_);
    return;
  }
  // Once the wait at ring has run out, the call stays with the extension settings, even if its
  // queue becomes known later.
  if (current_->kind == LandingKind::extension) {
    if (isExternalCallerNumber(identity.number)) {
      startExtensionLanding(CallLandingTrigger::accept, identity.number, CallLandingDirection::incoming, current_->callId);
    }
    return;
  }
  if (!identity.queueExtension.isEmpty()) {
    current_->kind = LandingKind::queue;
    startQueueLanding(CallLandingTrigger::accept, identity.queueExtension, identity.number, current_);
    return;
  }
  // Reached when the call is answered while its queue is still unknown. This landing gets its own
  // slot and its own full wait, beside a ring landing that may still be waiting.
  auto pending = std::make_shared<PendingLanding>(PendingLanding{identity.number});
  current_->pendingAccept = pending;
  attemptPendingQueueLanding();
  if (current_) scheduleExtensionLandingFallback(CallLandingTrigger::accept, pending);
}

void CallLandingCrmService::attemptPendingQueueLanding() {
  // The local pointer keeps the call alive through both starts, whatever happens to current_
  // meanwhile.
  const std::shared_ptr<LandingCall> call = current_;
  if (!call || (!call->pendingRing && !call->pendingAccept)) return;
  const CallLandingIdentity identity = identityOf(*call);
  if (identity.queueExtension.isEmpty()) return;
  // Emptying the slot before the start makes sure that neither a second notifier signal nor the
  // timer can start the same landing again.
  if (auto pending = std::exchange(call->pendingRing, nullptr)) {
    call->kind = LandingKind::queue;
    startQueueLanding(CallLandingTrigger::ring, identity.queueExtension, pending->number, call);
  }
  if (auto pending = std::exchange(call->pendingAccept, nullptr)) {
    call->kind = LandingKind::queue;
    startQueueLanding(CallLandingTrigger::accept, identity.queueExtension, pending->number, call);
  }
}

void CallLandingCrmService::scheduleExtensionLandingFallback(CallLandingTrigger trigger, std::shared_ptr<PendingLanding> pending) {
  const std::shared_ptr<LandingCall> call = current_;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the wait is at least the full 2500 ms.
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(kQueueWait);
  // Listed with the call so that reset() can stop it.
  call->timers.append(timer);
  // Held weakly, so a waiting timer does not keep a finished call alive.
  const std::weak_ptr<LandingCall> weakCall = call;
  connect(timer, &QTimer::timeout, this, [this, timer, weakCall, trigger, pending]() {
    timer->deleteLater();
    const std::shared_ptr<LandingCall> call = weakCall.lock();
    if (!call) return;
    call->timers.removeAll(timer);
    if (current_ != call) return;
    std::shared_ptr<PendingLanding>& slot = trigger == CallLandingTrigger::ring ? call->pendingRing : call->pendingAccept;
    // An empty or different slot means that the queue landing has already taken this one.
    if (slot != pending) return;
    slot = nullptr;
    // Set even when the number is not an outside one, so that onAccept follows the extension path
    // and does not wait for a queue again.
    call->kind = LandingKind::extension;
    if (isExternalCallerNumber(pending->number)) {
      startExtensionLanding(trigger, pending->number, CallLandingDirection::incoming, call->callId);
    }
  });
  timer->start();
}

// Stops the timers only. A running queue landing holds its own pointer to the call and a running
// extension landing a copy of the call id, so both can finish.
void CallLandingCrmService::reset() {
  if (!current_) return;
  for (QTimer* timer : std::as_const(current_->timers)) {
    timer->stop();
    timer->deleteLater();
  }
  current_->timers.clear();
  current_.reset();
}

void CallLandingCrmService::startExtensionLanding(CallLandingTrigger trigger, QString number, CallLandingDirection direction, QString callId) {
  // Counted before the coroutine starts, because it runs at once up to its first wait and may even
  // finish there. The count drops only while this service still exists.
  ++running_;
  QCoro::connect(runExtensionCallLanding(trigger, std::move(number), direction, std::move(callId)), this, [this]() { --running_; });
}

void CallLandingCrmService::startQueueLanding(CallLandingTrigger trigger, QString queue, QString number, std::shared_ptr<LandingCall> call) {
  ++running_;
  QCoro::connect(runQueueCallLanding(trigger, std::move(queue), std::move(number), std::move(call)), this, [this]() { --running_; });
}

// The texts are taken by value because the coroutine outlives its caller's variables once it waits
// for the answer.
QCoro::Task<void> CallLandingCrmService::runExtensionCallLanding(CallLandingTrigger trigger, QString number, CallLandingDirection direction, QString callId) {
  QPointer<CallLandingCrmService> self(this);
  try {
    const QString phone = firstWord(number);
    const auto answer = co_await WrapupCallApi(tenantDomain()).checkContact(contactCheckType(trigger), QString(), phone);
    // The service may have been deleted during the wait, so self is tested before any member is
    // used. No answer means no landing.
    if (!self || !answer) co_return;
    const QJsonObject settings = objectMember(*answer, QStringLiteral("settings"));
    const QString mode = modeText(settings.value(QStringLiteral("callLanding")));
    const QJsonValue before = settings.value(QStringLiteral("showContactPageBefore"));
    log(QStringLiteral("extension api/contact trigger=%1 direction=%2 callLanding=%3 callLanding2=%4 showContactPageBefore=%5")
            .arg(toString(trigger), toString(direction), mode, landingFlagText(settings.value(QStringLiteral("callLanding2"))),
                 landingFlagText(before)));
    if (isNoCallLanding(mode)) co_return;
    if (!landingEnabledForDirection(direction, settings.value(QStringLiteral("callLandingInbound")),
                                    settings.value(QStringLiteral("callLandingOutbound")))) {
      co_return;
    }
    if (!extensionLandingActsOn(trigger, direction, before)) co_return;
    const QString target = textOrEmpty(settings.value(QStringLiteral("callLanding2")));
    const QString url = callLandingExternalUrl(settings.value(QStringLiteral("showExternalUrl")), phone);
    // Mode, target and address must all allow the page. A refused page does not stop the contact
    // window below.
    if (opensExternal(mode) && isKnownLandingTarget(target) && !url.isEmpty()) openExternal(url, target);
    if (opensLocalContact(mode)) {
      LocalContactRequest request;
      request.callId = callId;
      request.phoneNumber = phone;
      request.lookup = *answer;
      request.showWrapUp = false;
      request.showQueueScript = false;
      request.hideContactNumber = landingFlagText(settings.value(QStringLiteral("hideContactNumber"))) == QLatin1String("1");
      co_await present(std::move(request));
    }
  } catch (const std::exception& error) {
    if (self) log(QStringLiteral("call landing check failed: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<void> CallLandingCrmService::runQueueCallLanding(CallLandingTrigger trigger, QString queue, QString number, std::shared_ptr<LandingCall> call) {
  QPointer<CallLandingCrmService> self(this);
  try {
    const QString phone = firstWord(number);
    // Set before the first wait, so that onAccept finds the queue even if the call is answered
    // before the answer to this check arrives.
    call->queue = queue;
    const auto answer = co_await WrapupCallApi(tenantDomain()).checkContact(contactCheckType(trigger), queue, phone);
    if (!self || !answer) co_return;
    const QJsonObject settings = objectMember(*answer, QStringLiteral("settings2"));
    const QString mode = modeText(settings.value(QStringLiteral("showQueueLading")));
    const QJsonValue wrapup = settings.value(QStringLiteral("showQueueWrapup"));
    log(QStringLiteral("queue api/contact trigger=%1 queue=%2 callLanding=%3 showQueueWrapup=%4")
            .arg(toString(trigger), queue, mode, landingFlagText(wrapup)));
    if (mode == QLatin1String("Do Nothing") || mode == QLatin1String("null") || mode == QLatin1String("undefined")) co_return;
    const QString target = textOrEmpty(settings.value(QStringLiteral("showQueueLading2")));
    const QString url = callLandingExternalUrl(settings.value(QStringLiteral("showQueueCallLandingUrl")), phone);
    // The page opens only at accept, whatever showQueueWrapup says, while the contact window
    // follows that flag. With "Open Both" and showQueueWrapup "1", the window comes at ring and
    // the page at accept.
    if (trigger == CallLandingTrigger::accept && opensExternal(mode) && isKnownLandingTarget(target) && !url.isEmpty()) {
      openExternal(url, target);
    }
    if (!queueLocalContactActsOn(trigger, wrapup)) co_return;
    if (opensLocalContact(mode)) {
      LocalContactRequest request;
      request.callId = call->callId;
      request.phoneNumber = phone;
      request.queueExtension = queue;
      request.lookup = *answer;
      // Only "0" turns the wrap-up off; a missing flag leaves it on. The script below is the
      // opposite and needs "1".
      request.showWrapUp = landingFlagText(wrapup) != QLatin1String("0");
      request.showQueueScript = landingFlagText(settings.value(QStringLiteral("showQueueScript"))) == QLatin1String("1");
      request.queueScript = textOrEmpty(settings.value(QStringLiteral("queueScriptContent")));
      request.hideContactNumber = landingFlagText(settings.value(QStringLiteral("showQueueContact"))) != QLatin1String("0");
      co_await present(std::move(request));
    }
  } catch (const std::exception& error) {
    if (self) log(QStringLiteral("queue call landing check failed: ") + QString::fromUtf8(error.what()));
  }
}

void CallLandingCrmService::openExternal(const QString& url, const QString& target) {
  const QString label = target.isEmpty() || target == QLatin1String("External URL") ? QStringLiteral("call landing page") : target;
  log(QStringLiteral("opening %1 → %2").arg(label, url));
  // Strict mode makes a malformed address invalid instead of letting Qt repair it, so the page
  // opened is the one that was set.
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  // An address without a scheme, such as "crm/page", is relative and ends here too.
  if (!parsed.isValid() || parsed.isRelative()) {
    log(QStringLiteral("invalid URL \"%1\"").arg(url));
  } else if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty()) {
    // Only web pages: a javascript:, file: or other address in the settings is not opened.
    log(QStringLiteral("refusing to open \"%1\": only http and https pages are opened").arg(url));
  } else if (opener_ && opener_(parsed)) {
    return;
  } else {
    log(QStringLiteral("launchUrl returned false"));
  }
  // Every failure above arrives here; only a successful open has returned. Without a wrap-up
  // service the log is the only trace.
  if (WrapupCallService* wrapup = WrapupCallService::instance()) {
    wrapup->showNotice(QStringLiteral("Could not open the %1 in your browser. Check the URL in the call landing settings.").arg(label));
  }
}

QCoro::Task<void> CallLandingCrmService::present(LocalContactRequest request) {
  WrapupCallService* wrapup = WrapupCallService::instance();
  if (!wrapup) {
    log(QStringLiteral("no local contact presenter"));
    co_return;
  }
  // Waited for, so that runningLandings() still counts the landing while it is being presented.
  co_await wrapup->presentLocalContact(std::move(request));
}

}  // namespace tesmo
