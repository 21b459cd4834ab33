#pragma once
// The host's side of the channel net.tesmo.desktop/protocol_handler: tells whether this program
// is the desktop's default handler of tel links, whether it may become it, and claims tel (then
// callto, sip and sips) through its desktop entry and xdg-mime. Inside a Flatpak or Snap
// sandbox the defaults cannot be changed from here, and a claim answers blockedByOs.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace platform {
class Engine;
}

namespace host {

class ProtocolHandlerPlugin : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kChannelName = "net.tesmo.desktop/protocol_handler";
  // The desktop entry that scripts/install-desktop-entry writes.
  static constexpr const char* kDesktopEntry = "tesmo-desktop.desktop";
  static constexpr int kConfirmDelayMs = 600;
  static constexpr int kCommandTimeoutMs = 10000;

  // tel, callto, sip, sips (in this order).
  static const QStringList& schemes();

  explicit ProtocolHandlerPlugin(QObject* parent = nullptr);
  ~ProtocolHandlerPlugin() override;

  // Installs the channel's handler on the engine's host side.
  void registerOn(platform::Engine& engine);

  // True inside a Flatpak (FLATPAK_ID or /.flatpak-info) or Snap (SNAP) sandbox.
  static bool isSandboxed();
  // True when xdg-mime names our desktop entry as the default for x-scheme-handler/<scheme>.
  QCoro::Task<bool> isDefault(QString scheme);
  // Makes our desktop entry the default for the scheme; the error, or none.
  QCoro::Task<std::optional<QString>> claimOne(QString scheme);
  // The answer of claimTel: {result, error?}.
  QCoro::Task<QVariantMap> claim();
  // Claims callto, sip and sips one after another; failures are only logged.
  QCoro::Task<void> claimAliases();

 private:
  struct CommandResult {
    bool started = false;
    int exitCode = -1;
    QString output;
    QString errorText;
  };
  static QCoro::Task<CommandResult> runXdgMime(QStringList arguments);
};

// Creates the plug-in (owned by the engine) and registers it on the engine's host side.
ProtocolHandlerPlugin* registerProtocolHandlerPlugin(platform::Engine& engine);

}  // namespace host
