#pragma once
// The App's side of the default calling-app claim: whether this program handles tel links, whether
// it may claim them, the claim itself, the desktop's default-applications settings, and the
// one-time first-run prompt. The work is done by the host behind
// net.tesmo.desktop/protocol_handler.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform {
class Engine;
}

namespace tesmo {

enum class TelHandlerState { claimed, notClaimed, unknown };
enum class ClaimResult { claimed, needsUserAction, blockedByOs, unavailable, failed };

inline constexpr const char* kTelHandlerPromptShownKey = "tel_handler_prompt_shown";

class ProtocolHandlerService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kChannelName = "net.tesmo.desktop/protocol_handler";

  // The channel lives on the given engine (the main engine when none is given).
  explicit ProtocolHandlerService(platform::Engine* engine = nullptr, QObject* parent = nullptr);

  TelHandlerState state() const { return state_; }
  std::optional<QString> lastClaimReason() const { return lastReason_; }

  QCoro::Task<TelHandlerState> query();
  QCoro::Task<TelHandlerState> refresh();
  QCoro::Task<ClaimResult> claim();
  // The program cannot give the role away by itself: needsUserAction, after a refresh.
  QCoro::Task<ClaimResult> release();
  QCoro::Task<bool> canClaim();
  QCoro::Task<bool> shouldPrompt();
  void markPromptShown();

  // Opens the desktop's default-applications settings. False when no settings program is
  // known for this desktop or it could not be started.
  bool openSystemCallSettings();
  // The settings program and its arguments for a desktop (XDG_CURRENT_DESKTOP), first one
  // found on PATH; none when none is known or installed.
  static std::optional<QStringList> systemCallSettingsCommand(const QString& currentDesktop);

 Q_SIGNALS:
  void stateChanged(tesmo::TelHandlerState state);

 private:
  platform::Engine* engine() const;

  QPointer<platform::Engine> engine_;
  TelHandlerState state_ = TelHandlerState::unknown;
  std::optional<bool> canClaim_;
  bool promptConsidered_ = false;
  std::optional<QString> lastReason_;
};

}  // namespace tesmo
