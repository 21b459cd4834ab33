/*
 * Turns the softphone's call events into the icon, tooltip and running time of the tray. An event
 * passes from onCallEvent() to update(), which stores phase, caller and start time; a phase change
 * also resets the timers, and render() then sends the result through send() to the surface.
 * Between events the one-shot timers drive the blinking and the clock, each tick starting the next
 * while its phase lasts. After dispose() nothing more is sent.
 */
#include "tesmo_desktop/features/call/widgets/tray_call_indicator.h"

#include <QDateTime>
#include <QPainter>
#include <QSystemTrayIcon>

#include "platform/log.h"
#include "tesmo_desktop/core/widgets/app_icon.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("TrayCallIndicator"));

}  // namespace

QString toString(TrayCallPhase phase) {
  switch (phase) {
    case TrayCallPhase::idle:
      return QStringLiteral("TrayCallPhase.idle");
    case TrayCallPhase::ringing:
      return QStringLiteral("TrayCallPhase.ringing");
    case TrayCallPhase::active:
      return QStringLiteral("TrayCallPhase.active");
    case TrayCallPhase::held:
      return QStringLiteral("TrayCallPhase.held");
  }
  // Reached only by a value outside the enumerators.
  return QString();
}

// Whole seconds only, the rest is cut off: 62,999 ms gives 62 s and "1:02"; 3,723,000 ms gives
// 3723 s and "1:02:03". The lower bound of 0 covers a clock that was set back during the call.
QString formatTrayCallElapsed(std::chrono::milliseconds elapsed) {
  const qint64 total = std::max<qint64>(0, elapsed.count() / 1000);
  const qint64 hours = total / 3600;
  const qint64 minutes = (total % 3600) / 60;
  const qint64 seconds = total % 60;
  if (hours == 0) return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------

SystemTrayCallSurface::SystemTrayCallSurface(QSystemTrayIcon* icon) : icon_(icon) {}

QIcon SystemTrayCallSurface::iconFor(TrayIconLook look) {
  if (look == TrayIconLook::idle) return applicationIcon();
  QIcon out;
  // The badge is drawn anew for each size instead of scaling one picture, so its outline stays at
  // least one pixel wide.
  for (const int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    paintApplicationIcon(p, QRectF(0, 0, size, size));
    // A call badge in the lower right corner.
    const double badge = size * 0.56;
    // At size 32 the badge is 17.92 wide and its box starts at 14.08, so it ends exactly at the
    // right and lower edges.
    const QRectF box(size - badge, size - badge, badge, badge);
    p.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
    p.setBrush(look == TrayIconLook::held ? QColor::fromRgba(0xFFF59E0B) : QColor::fromRgba(0xFF17B26A));
    // A pen paints half its width outside the shape; the inset of half a pixel keeps a one-pixel
    // outline inside the picture.
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    paintAppIcon(p, box.adjusted(badge * 0.22, badge * 0.22, -badge * 0.22, -badge * 0.22),
                 look == TrayIconLook::held ? QStringLiteral("pause") : QStringLiteral("call"), Qt::white);
    p.end();
    out.addPixmap(pix);
  }
  return out;
}

// The tray has one text for both values, so each setter stores its part and the whole is written
// again: "Name" and "1:02" become "Name · 1:02". An empty title leaves out the separator too.
std::optional<QString> SystemTrayCallSurface::apply() {
  if (!icon_) return QStringLiteral("the tray icon is gone");
  icon_->setToolTip(title_.isEmpty() ? tooltip_ : tooltip_ + QStringLiteral(" · ") + title_);
  return std::nullopt;
}

std::optional<QString> SystemTrayCallSurface::setTitle(const QString& title) {
  title_ = title;
  return apply();
}

std::optional<QString> SystemTrayCallSurface::setToolTip(const QString& tooltip) {
  tooltip_ = tooltip;
  return apply();
}

std::optional<QString> SystemTrayCallSurface::setIcon(TrayIconLook look) {
  if (!icon_) return QStringLiteral("the tray icon is gone");
  icon_->setIcon(iconFor(look));
  // Keeps the look readable on the tray icon object as a number: 0 idle, 1 active, 2 held.
  icon_->setProperty("callLook", int(look));
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------

TrayCallIndicator::TrayCallIndicator(CallEventSource* events, std::unique_ptr<TrayCallSurface> surface,
                                     CallerLabel callerLabel, Labels labels, socketio::Scheduler* scheduler,
                                     std::function<qint64()> now, QObject* parent)
    : QObject(parent),
      events_(events),
      surface_(std::move(surface)),
      callerLabel_(std::move(callerLabel)),
      labels_(std::move(labels)),
      now_(std::move(now)),
      blinkTimer_(scheduler),
      elapsedTimer_(scheduler) {
  // The connection is kept so that dispose() can cut it. Nothing is drawn here; the tray first
  // changes with reapply() or the first update.
  if (events_) subscription_ = connect(events_, &CallEventSource::callEvent, this, &TrayCallIndicator::onCallEvent);
}

TrayCallIndicator::~TrayCallIndicator() { dispose(); }

qint64 TrayCallIndicator::now() const { return now_ ? now_() : QDateTime::currentMSecsSinceEpoch(); }

void TrayCallIndicator::onCallEvent(const CallEvent& event) {
  if (disposed_) return;
  TrayCallPhase phase = phase_;
  switch (event.status) {
    // An idle status keeps the phase as it is; the phase returns to idle on ended or failed.
    case CallStatus::idle:
      break;
    case CallStatus::incoming:
      phase = TrayCallPhase::ringing;
      break;
    case CallStatus::calling:
    case CallStatus::connecting:
    case CallStatus::connected:
      phase = TrayCallPhase::active;
      break;
    case CallStatus::held:
      phase = TrayCallPhase::held;
      break;
    case CallStatus::ended:
    case CallStatus::failed:
      phase = TrayCallPhase::idle;
      break;
  }
  // Calling and connecting already show the active phase, but the clock waits for the connection,
  // so an outgoing call has no time while it is being set up.
  const bool runs = event.status == CallStatus::connected || event.status == CallStatus::held;
  update(phase, callerLabel_ ? callerLabel_(event) : QString(), runs);
}

void TrayCallIndicator::update(TrayCallPhase phase, const QString& callerLabel, bool elapsedRuns) {
  if (disposed_) return;
  caller_ = callerLabel;
  if (phase == TrayCallPhase::idle) {
    caller_.clear();
    callStart_.reset();
  } else if (elapsedRuns && !callStart_) {
    // Set once per call: holding and resuming keep the first start. Connected at 1,000 ms and held
    // at 61,000 ms, the call shows "1:00".
    callStart_ = now();
  }
  if (phase != phase_) {
    phase_ = phase;
    // Must come before render(), which reads the blink state that applyTimers() resets.
    applyTimers();
    render(true);
  } else {
    render(false);
  }
}

// Stops both timers before starting at most one, so a tick of the old phase cannot run beside the
// new one. The blink state starts as on, so a ringing call shows its badge at once.
void TrayCallIndicator::applyTimers() {
  blinkTimer_.stop();
  elapsedTimer_.stop();
  blink_ = true;
  if (phase_ == TrayCallPhase::ringing) {
    blinkTimer_.start(kBlinkPeriod, [this] { blinkTick(); });
  } else if (phase_ == TrayCallPhase::active || phase_ == TrayCallPhase::held) {
    elapsedTimer_.start(kElapsedPeriod, [this] { elapsedTick(); });
  }
}

void TrayCallIndicator::blinkTick() {
  if (disposed_ || phase_ != TrayCallPhase::ringing) return;
  blink_ = !blink_;
  const TrayIconLook look = blink_ ? TrayIconLook::active : TrayIconLook::idle;
  send([look](TrayCallSurface& s) { return s.setIcon(look); });
  // The timer fires once, so each tick starts the next; once the phase is no longer ringing, the
  // check above ends the chain.
  blinkTimer_.start(kBlinkPeriod, [this] { blinkTick(); });
}

void TrayCallIndicator::elapsedTick() {
  if (disposed_ || (phase_ != TrayCallPhase::active && phase_ != TrayCallPhase::held)) return;
  // Worked out from the clock and not by counting ticks, so late ticks add no error. Only the
  // title is sent, as icon and tooltip do not change with time.
  const QString t = title();
  send([t](TrayCallSurface& s) { return s.setTitle(t); });
  elapsedTimer_.start(kElapsedPeriod, [this] { elapsedTick(); });
}

QString TrayCallIndicator::currentTooltip() const {
  // The labels are asked for on every call, so after a change of language a redraw is enough to
  // show the new texts.
  const TrayCallLabels labels = labels_ ? labels_() : TrayCallLabels{};
  QString label;
  switch (phase_) {
    case TrayCallPhase::idle:
      return labels.idle;
    case TrayCallPhase::ringing:
      label = labels.ringing;
      break;
    case TrayCallPhase::active:
      label = labels.active;
      break;
    case TrayCallPhase::held:
      label = labels.held;
      break;
  }
  if (caller_.isEmpty()) return label;
  return label + QStringLiteral(" \u2014 ") + caller_;
}

QString TrayCallIndicator::title() const {
  // Empty while idle or ringing, and also in an active call that has not been connected yet.
  if (!callStart_ || (phase_ != TrayCallPhase::active && phase_ != TrayCallPhase::held)) return QString();
  return formatTrayCallElapsed(std::chrono::milliseconds(now() - *callStart_));
}

// Without a phase change the icon is left alone and only the texts are sent. While ringing, the
// icon follows the current blink state, so a redraw does not disturb the rhythm.
void TrayCallIndicator::render(bool withIcon) {
  if (withIcon) {
    TrayIconLook look = TrayIconLook::idle;
    switch (phase_) {
      case TrayCallPhase::held:
        look = TrayIconLook::held;
        break;
      case TrayCallPhase::active:
        look = TrayIconLook::active;
        break;
      case TrayCallPhase::ringing:
        look = blink_ ? TrayIconLook::active : TrayIconLook::idle;
        break;
      case TrayCallPhase::idle:
        break;
    }
    send([look](TrayCallSurface& s) { return s.setIcon(look); });
  }
  const QString tooltip = currentTooltip();
  send([tooltip](TrayCallSurface& s) { return s.setToolTip(tooltip); });
  const QString t = title();
  send([t](TrayCallSurface& s) { return s.setTitle(t); });
}

void TrayCallIndicator::reapply() { render(true); }

void TrayCallIndicator::renameCaller(const QString& callerLabel) {
  // An idle tray has no caller to rename, and an unchanged name needs no redraw. The next update()
  // replaces the name with the label it is given.
  if (disposed_ || phase_ == TrayCallPhase::idle || callerLabel == caller_) return;
  caller_ = callerLabel;
  render(false);
}

void TrayCallIndicator::send(std::function<std::optional<QString>(TrayCallSurface&)> operation) {
  // The updates of a QSystemTrayIcon are done when the call returns: the order of the calls is
  // the order of the updates.
  if (disposed_ || !surface_) return;
  if (const std::optional<QString> error = operation(*surface_))
    log(QStringLiteral("tray update failed: ") + *error);
}

// Also called by the destructor, and a second call does nothing. The timers must stop because
// their callbacks hold this object. The tray keeps its last picture and text.
void TrayCallIndicator::dispose() {
  if (disposed_) return;
  disposed_ = true;
  disconnect(subscription_);
  blinkTimer_.stop();
  elapsedTimer_.stop();
}

}  // namespace tesmo
