#pragma once
// The frame around every screen: the full-window backdrop, the navigator with its routes,
// and the 32 px title-bar strip along the top edge, drawn over the content.
#include <QWidget>

#include "tesmo_desktop/features/shell/widgets/title_bar.h"

namespace tesmo {

class Navigator;
class SnackBarHost;
class ThemeService;

class AppFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTitleBarHeight = TitleBar::kHeight;

  AppFrame(ThemeService* theme, QWidget* parent = nullptr);

  Navigator* navigator() const { return navigator_; }
  QWidget* titleBar() const { return titleBar_; }
  SnackBarHost* snackBar() const { return snackBar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ThemeService* theme_;
  Navigator* navigator_;
  QWidget* titleBar_;
  SnackBarHost* snackBar_;
};

}  // namespace tesmo
