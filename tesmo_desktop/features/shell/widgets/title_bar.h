#pragma once
// The content of the main window's 32 px title bar: a 72 px space at the left edge, then a
// drag area (drag moves the window, a double click maximises or restores it) holding, at its
// right edge, the connection pill and the toolbar: "more" (compact window), layout toggle,
// pin, theme, refresh and help (navigation window). Before the softphone is signed in the
// bar is only the drag area.
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "tesmo_desktop/app/app_services.h"
#include "tesmo_desktop/core/telephony/call_types.h"

class QHBoxLayout;

namespace tesmo {

class ConnectionPill;
class FrameSoftphone;
class GlassModal;

// A small icon button of the toolbar: a glyph in its colour; the tooltip is also its
// accessibility label.
class TitleBarButton : public QAbstractButton {
  Q_OBJECT
 public:
  TitleBarButton(const QString& objectName, QWidget* parent);
  void setLook(const QString& glyph, const QString& tooltip, const QColor& color);
  QString glyph() const { return glyph_; }
  QColor color() const { return color_; }
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString glyph_;
  QColor color_;
};

// The refresh icon: turns once per 900 ms while spinning, faded when it cannot be tapped.
class SpinningRefreshIcon : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kTurnMs = 900;
  explicit SpinningRefreshIcon(QWidget* parent);
  void setSpinning(bool spinning);
  bool isSpinning() const { return controller_.state() == QAbstractAnimation::Running; }
  qreal angle() const { return angle_; }
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation controller_;
  qreal angle_ = 0;
  QColor color_;
};

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLeadingSpace = 72;

  // softphone may be none (no SIP engine): the bar is then only the drag area.
  TitleBar(const AppServices& services, FrameSoftphone* softphone, QWidget* parent);

  // Which sheet is open: "more", "blf", "manager", "scripts", "help" or empty.
  QString openSheet() const { return openSheet_; }
  ConnectionPill* pill() const { return pill_; }
  bool hasContent() const;

  // The toolbar's sheets (the server's dialer mode 2 opens the manager sheet too).
  void showMoreSheet();
  void openBlfSheet();
  void openManagerSheet();
  void openScriptsSheet();
  void openHelp();

 public Q_SLOTS:
  void rebuild();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void openPlaceholderSheet(const QString& key, const QString& title);
  void trackSheet(const QString& key, GlassModal* sheet);
  bool closeOpenSheet();
  bool isCompact() const;
  QString wrapupCallId() const;

  AppServices services_;
  QPointer<FrameSoftphone> softphone_;
  QWidget* group_;
  ConnectionPill* pill_;
  TitleBarButton* more_;
  TitleBarButton* layoutToggle_;
  TitleBarButton* wrapup_;
  std::optional<CallEvent> lastEvent_;
  TitleBarButton* pin_;
  TitleBarButton* theme_;
  SpinningRefreshIcon* refresh_;
  TitleBarButton* help_;
  QString openSheet_;
  QPointer<GlassModal> sheet_;
  QPoint pressPos_;
  bool dragging_ = false;
};

}  // namespace tesmo
