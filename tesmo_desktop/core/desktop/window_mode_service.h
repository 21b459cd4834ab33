#pragma once
// The two modes of the main window (compact dialer-only window, navigation window): holds the
// mode, stores it, and gives the window the size, limits and resizability of its mode.
#include <QObject>
#include <QRect>
#include <QSize>
#include <optional>

namespace platform {
class Preferences;
}

namespace tesmo {

class WindowManager;

enum class WindowMode { navigations, dialerOnly };

QString toString(WindowMode mode);

class WindowModeService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kModeKey = QStringLiteral("window_mode");
  static inline const QString kWidthKey = QStringLiteral("window_width");
  static inline const QString kHeightKey = QStringLiteral("window_height");
  static constexpr QSize kCompactSize{290, 560};
  static constexpr QSize kNavSize{920, 660};
  static constexpr QSize kNavMinimum{800, 620};
  static constexpr QSize kUnbounded{10000, 10000};

  explicit WindowModeService(WindowManager* windowManager, QObject* parent = nullptr);

  WindowMode mode() const { return mode_; }
  bool isSwitching() const { return isSwitching_; }

  // Reads the stored mode: dialerOnly exactly when the text is "dialerOnly".
  void load();
  // Applies the limits of the current mode without restoring the remembered size.
  void applyCurrentMode(bool rememberWindowSize);
  // Switches to the other mode (stored before the window changes); ignored while switching.
  void toggle(bool rememberWindowSize);
  // Applies the limits of the current mode again (the remember flag changed).
  void reapply(bool rememberWindowSize);

  // The remembered navigation-window size: 920 x 660 unless both sides are stored; each
  // stored side at least the minimum.
  static QSize rememberedNavSize(const platform::Preferences& prefs);
  static WindowMode modeFromText(const QString& text);

 Q_SIGNALS:
  void changed();

 private:
  void applyConstraints(WindowMode mode, bool rememberWindowSize, bool restoreSize);
  // After a change of size: the corner of the window nearest to its screen's corner stays where
  // it was (a window kept at the bottom right stays there), inside the work area.
  void keepCorner(const std::optional<QRect>& before);

  WindowManager* windowManager_;
  WindowMode mode_ = WindowMode::navigations;
  bool isSwitching_ = false;
};

}  // namespace tesmo
