#pragma once
// The state of the call in the system tray, so that a user whose window is hidden still sees
// it: the icon blinks every 600 ms while a call rings and changes while a call is up or held;
// the tooltip names the state and the caller ("Incoming call — Name"); the time since the call
// was first connected counts every second. Linux trays show no title beside the icon, so the
// tray surface of QSystemTrayIcon puts that time into the tooltip.
//
// The root creates one indicator after the call sessions; it follows the softphone's call
// events by itself. Tray updates run one after another in the order they were asked for; a
// failed one is logged and does not stop the next.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "socketio/scheduler.h"
#include "tesmo_desktop/core/telephony/call_types.h"

class QSystemTrayIcon;

namespace tesmo {

enum class TrayCallPhase { idle, ringing, active, held };
// "TrayCallPhase.ringing".
QString toString(TrayCallPhase phase);

struct TrayCallLabels {
  QString idle;
  QString ringing;
  QString active;
  QString held;
};

// Which picture the tray shows.
enum class TrayIconLook { idle, active, held };

// Where tray updates go; each returns an error text when the update failed.
class TrayCallSurface {
 public:
  virtual ~TrayCallSurface() = default;
  virtual std::optional<QString> setTitle(const QString& title) = 0;
  virtual std::optional<QString> setToolTip(const QString& tooltip) = 0;
  virtual std::optional<QString> setIcon(TrayIconLook look) = 0;
};

// The surface of a QSystemTrayIcon: the title goes after the tooltip (" · 1:02").
class SystemTrayCallSurface : public TrayCallSurface {
 public:
  explicit SystemTrayCallSurface(QSystemTrayIcon* icon);
  std::optional<QString> setTitle(const QString& title) override;
  std::optional<QString> setToolTip(const QString& tooltip) override;
  std::optional<QString> setIcon(TrayIconLook look) override;
  // The tray's picture for a look: the program's icon, with a green (active) or orange (held)
  // call badge.
  static QIcon iconFor(TrayIconLook look);

 private:
  std::optional<QString> apply();
  QPointer<QSystemTrayIcon> icon_;
  QString tooltip_;
  QString title_;
};

// "m:ss" below an hour, "h:mm:ss" from one hour; a negative time counts as 0.
QString formatTrayCallElapsed(std::chrono::milliseconds elapsed);

class TrayCallIndicator : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kBlinkPeriod{600};
  static constexpr std::chrono::milliseconds kElapsedPeriod{1000};

  using CallerLabel = std::function<QString(const CallEvent&)>;
  using Labels = std::function<TrayCallLabels()>;

  // now: the clock in milliseconds (none: the system clock); scheduler: the timers (none: Qt's).
  TrayCallIndicator(CallEventSource* events, std::unique_ptr<TrayCallSurface> surface, CallerLabel callerLabel,
                    Labels labels, socketio::Scheduler* scheduler = nullptr, std::function<qint64()> now = {},
                    QObject* parent = nullptr);
  ~TrayCallIndicator() override;

  void onCallEvent(const CallEvent& event);
  void update(TrayCallPhase phase, const QString& callerLabel, bool elapsedRuns);
  QString currentTooltip() const;
  // Redraws icon, tooltip and title (at start and after a change of language).
  void reapply();
  // The current call's caller, named again (a name found after the call began).
  void renameCaller(const QString& callerLabel);
  void dispose();

  TrayCallPhase phase() const { return phase_; }
  bool blinkOn() const { return blink_; }
  bool isDisposed() const { return disposed_; }
  // The title now ("" without a connected call).
  QString title() const;

 private:
  void applyTimers();
  void render(bool withIcon);
  void send(std::function<std::optional<QString>(TrayCallSurface&)> operation);
  void blinkTick();
  void elapsedTick();
  qint64 now() const;

  QPointer<CallEventSource> events_;
  std::unique_ptr<TrayCallSurface> surface_;
  CallerLabel callerLabel_;
  Labels labels_;
  std::function<qint64()> now_;
  socketio::OneShotTimer blinkTimer_;
  socketio::OneShotTimer elapsedTimer_;
  QMetaObject::Connection subscription_;
  bool blink_ = false;
  TrayCallPhase phase_ = TrayCallPhase::idle;
  QString caller_;
  std::optional<qint64> callStart_;
  bool disposed_ = false;
};

}  // namespace tesmo
