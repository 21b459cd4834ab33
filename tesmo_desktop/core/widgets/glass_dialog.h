#pragma once
// Dialog surfaces of the glass kit: the surface itself, a dialog that holds one, the alert
// with title, text and actions, and the titled modal AppDialog of the settings.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_desktop/core/widgets/glass_panel.h"

class QEventLoop;
class QLabel;
class QVBoxLayout;

namespace tesmo {

// A GlassPanel in the dialog style under a soft drop shadow.
class GlassDialogSurface : public QWidget {
  Q_OBJECT
 public:
  explicit GlassDialogSurface(QWidget* child, bool fitHeight = false, QWidget* parent = nullptr);
  GlassPanel* panel() const { return panel_; }

 private:
  GlassPanel* panel_;
};

// A modal layer drawn inside the window it belongs to, covering all of it: the barrier
// colour, and the content placed by the subclass. It takes the pointer and the keyboard while
// open (Escape closes it); closing ends it with its result. Being part of the window, it
// follows the window wherever the window system puts it. While it is the window's top layer
// the keyboard stays in it: a page under it that takes the focus (a layout built anew, a
// control that went away) gives it back, and closing a layer hands the keyboard to the layer
// below, if one is still open.
class GlassModal : public QWidget {
  Q_OBJECT
 public:
  enum Result { Rejected = 0, Accepted = 1 };

  explicit GlassModal(QWidget* window);
  ~GlassModal() override;
  // Barrier colour: black at 20 % (light theme) or 45 % (dark theme).
  static QColor barrierColor();
  void setBarrier(std::optional<QColor> color) { barrier_ = color; }

  // Shows the layer and waits until it is closed; returns its result.
  int exec();
  void open();
  void done(int result);
  void accept() { done(Accepted); }
  void reject() { done(Rejected); }
  int result() const { return result_; }

  // The window's top open layer, if any.
  static GlassModal* openIn(const QWidget* window);

  // Called with every layer that opens (the root hands it to the key bindings, which stay
  // quiet while a layer is open).
  static void setOpenedHook(std::function<void(QWidget*)> hook);

 Q_SIGNALS:
  void finished(int result);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Places the content in the window area given.
  virtual void placeContent(const QRect& area) = 0;
  QWidget* host() const { return host_; }

 private:
  void onFocusChanged(QWidget* old, QWidget* now);
  void takeKeyboardBack();

  QPointer<QWidget> host_;
  QPointer<QWidget> lastFocus_;
  bool restoreScheduled_ = false;
  std::optional<QColor> barrier_;
  int result_ = Rejected;
  QEventLoop* loop_ = nullptr;
};

// A dialog kept 24 from the window's edges holding a GlassDialogSurface, at most maxWidth
// wide and maxHeight high.
class GlassDialog : public GlassModal {
  Q_OBJECT
 public:
  GlassDialog(QWidget* window, QWidget* child, int maxWidth, std::optional<int> maxHeight = std::nullopt,
              bool fitHeight = false, int insetPadding = 24);
  GlassDialogSurface* surface() const { return surface_; }
  // The surface's box in a window area.
  static QRect boxFor(const QRect& area, int maxWidth, std::optional<int> maxHeight, int inset, QSize contentHint,
                      bool fitHeight);

 protected:
  void placeContent(const QRect& area) override;

 private:
  GlassDialogSurface* surface_;
  int maxWidth_;
  std::optional<int> maxHeight_;
  bool fitHeight_;
  int inset_;
};

// The alert: title (17 pt bold), text (14 pt, muted) and right-aligned actions. Texts are
// shown as plain text.
class GlassAlertDialog : public GlassDialog {
  Q_OBJECT
 public:
  GlassAlertDialog(QWidget* window, const QString& title, QWidget* content, QList<QWidget*> actions,
                   int maxWidth = 420);
  GlassAlertDialog(QWidget* window, const QString& title, const QString& text, QList<QWidget*> actions,
                   int maxWidth = 420);
  // Present only when there are actions.
  QWidget* actionRow() const { return actionRow_; }

 private:
  static QWidget* build(const QString& title, QWidget* content, const QList<QWidget*>& actions, QWidget** row);
  QWidget* actionRow_ = nullptr;
};

// The titled modal of the settings dialogs: min(90 % of the window width, 480) wide and 90 %
// of its height high, with a header (title, close button), a divider and the content.
class AppDialog : public GlassModal {
  Q_OBJECT
 public:
  AppDialog(QWidget* window, const QString& title, QWidget* child);
  // Opens the dialog modally; returns its result (Rejected when closed with the close button).
  static int show(QWidget* window, const QString& title, QWidget* child);
  static QSize boxSize(const QSize& window);
  QLabel* titleLabel() const { return title_; }
  GlassDialogSurface* surface() const { return surface_; }

 protected:
  void placeContent(const QRect& area) override;

 private:
  GlassDialogSurface* surface_;
  QLabel* title_;
};

}  // namespace tesmo
