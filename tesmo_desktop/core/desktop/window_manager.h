#pragma once
// The operations the services need of the main window's manager. Each answers whether the
// window system carried it out; a refused operation is an error value, not an exception.
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <optional>
#include <QString>

#include <QWidget>

namespace tesmo {

struct WindowOpResult {
  bool ok = true;
  QString error;
  static WindowOpResult success() { return {}; }
  static WindowOpResult failure(QString error) { return {false, std::move(error)}; }
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  virtual bool isFullScreen() const = 0;
  virtual bool isMaximized() const = 0;
  virtual bool isVisible() const = 0;
  virtual WindowOpResult setFullScreen(bool value) = 0;
  virtual WindowOpResult unmaximize() = 0;
  virtual WindowOpResult setMaximumSize(QSize size) = 0;
  virtual WindowOpResult setMinimumSize(QSize size) = 0;
  virtual WindowOpResult setSize(QSize size) = 0;
  virtual WindowOpResult setResizable(bool value) = 0;
  virtual WindowOpResult setMaximizable(bool value) = 0;
  virtual WindowOpResult setPosition(QPoint position) = 0;
  // Moves the window to the bottom-right corner of its screen's work area.
  virtual WindowOpResult alignBottomRight() = 0;
  virtual WindowOpResult setTitle(const QString& title) = 0;
  virtual WindowOpResult show() = 0;
  virtual WindowOpResult hide() = 0;
  virtual WindowOpResult focus() = 0;
  // Whether the window system honours stay-on-top requests at all.
  virtual bool supportsAlwaysOnTop() const = 0;
  virtual WindowOpResult setAlwaysOnTop(bool value) = 0;
  virtual bool isAlwaysOnTop() const = 0;
  // The window's frame on the screen and the work area of its screen, where the window system
  // tells them (none where windows are placed by the window system alone).
  virtual std::optional<QRect> frameGeometry() const { return std::nullopt; }
  virtual std::optional<QRect> workArea() const { return std::nullopt; }
};

// The window manager of one Qt top-level window.
class QtWindowManager : public QObject, public WindowManager {
  Q_OBJECT

 public:
  explicit QtWindowManager(QWidget* window);
  QWidget* window() const { return window_; }

  bool isFullScreen() const override;
  bool isMaximized() const override;
  bool isVisible() const override;
  WindowOpResult setFullScreen(bool value) override;
  WindowOpResult unmaximize() override;
  WindowOpResult setMaximumSize(QSize size) override;
  WindowOpResult setMinimumSize(QSize size) override;
  WindowOpResult setSize(QSize size) override;
  WindowOpResult setResizable(bool value) override;
  WindowOpResult setMaximizable(bool value) override;
  WindowOpResult setPosition(QPoint position) override;
  WindowOpResult alignBottomRight() override;
  WindowOpResult setTitle(const QString& title) override;
  WindowOpResult show() override;
  WindowOpResult hide() override;
  WindowOpResult focus() override;
  bool supportsAlwaysOnTop() const override;
  WindowOpResult setAlwaysOnTop(bool value) override;
  bool isAlwaysOnTop() const override;
  std::optional<QRect> frameGeometry() const override;
  std::optional<QRect> workArea() const override;

  bool isResizable() const { return resizable_; }
  bool isMaximizable() const { return maximizable_; }
  // The window manager's frame around the shown window (empty while unknown or none).
  QMargins frameMargins() const;
  // How long after a bottom-right alignment the frame is waited for.
  static constexpr int kFrameWaitMs = 3000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WindowOpResult gone() const;
  void placeBottomRight();
  bool alignPending_ = false;
  bool frameWaitStarted_ = false;
  void startFrameWait();
  void applySizeLimits();

  QPointer<QWidget> window_;
  QSize minimum_{0, 0};
  QSize maximum_{10000, 10000};
  bool resizable_ = true;
  bool maximizable_ = true;
};

}  // namespace tesmo
