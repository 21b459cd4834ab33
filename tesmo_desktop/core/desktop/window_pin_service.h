#pragma once
// Keeps the main window above all other windows while the user has pinned it. Where the
// window system does not honour stay-on-top (Wayland compositors), the pin is unavailable and
// never shows as pinned.
#include <QObject>

namespace tesmo {

class WindowManager;

class WindowPinService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kPinnedKey = QStringLiteral("window_always_on_top");

  explicit WindowPinService(WindowManager* windowManager, QObject* parent = nullptr);

  bool isPinned() const { return isPinned_; }
  // False where the window system ignores stay-on-top; the title bar disables the pin then.
  bool isAvailable() const;

  void load();
  void applyCurrentState();
  void toggle();

 Q_SIGNALS:
  void changed();

 private:
  WindowManager* windowManager_;
  bool isPinned_ = false;
};

}  // namespace tesmo
