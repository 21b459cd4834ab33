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
#include <variant>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/theme/app_colors.h"

class QHBoxLayout;

namespace tesmo {

class ConnectionPill;
class FrameSoftphone;
class GlassModal;

// A small icon button of the toolbar: an icon (by its design name) in a colour of the theme
// or a fixed colour; the tooltip is also its accessibility label. Tab reaches it; Enter or
// Space clicks it.
class TitleBarButton : public QAbstractButton {
  Q_OBJECT
 public:
  using Color = std::variant<ColorRole, QColor>;
  TitleBarButton(const QString& objectName, QWidget* parent);
  void setLook(const QString& icon, const QString& tooltip, Color color);
  QString iconName() const { return icon_; }
  // The icon's colour in the theme now applied.
  QColor color() const;
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  Color color_ = ColorRole::textPrimary;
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
  QSize sizeHint() const override { return {26, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation controller_;
  qreal angle_ = 0;
};

class TitleBar : public QWidget {
  Q_OBJECT
 public:
  // The strip's height along the top of the window; screens keep their content below it.
  static constexpr int kHeight = 32;
  static constexpr int kLeadingSpace = 72;
  // The BLF, manager and scripts sheets are this part of the window's height.
  static constexpr double kSheetHeightFactor = 0.85;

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
  // The compact window's settings page.
  void openCompactSettings();

 public Q_SLOTS:
  void rebuild();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void openPlaceholderSheet(const QString& key, const QString& title, const QString& subtitle,
                            const QString& icon);
  // A feature's screen in a sheet of 85 % of the window's height, under a drag handle.
  void openScreenSheet(const QString& key, QWidget* screen);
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
