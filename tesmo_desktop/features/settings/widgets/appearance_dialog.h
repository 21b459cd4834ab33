#pragma once
// The appearance dialog: theme mode, remembered window size, density, text size and the
// glass backdrop. Every control writes through ThemeService at once; the controls follow the
// service's notifications (a change made elsewhere shows here too).
#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace tesmo {

class ThemeService;
class SettingsSwitchTile;
class AppLocalizations;

class AppearanceModalContent : public QWidget {
  Q_OBJECT
 public:
  explicit AppearanceModalContent(ThemeService* theme, QWidget* parent = nullptr);

  // Slider positions: font scale 8..12 (tenths), transparency 0..1000, blur 0..800 (tenths).
  QSlider* fontScaleSlider() const { return fontScale_; }
  QSlider* transparencySlider() const { return opacity_; }
  QSlider* blurSlider() const { return blur_; }
  QToolButton* themeOption(int mode) const { return options_[mode]; }
  SettingsSwitchTile* rememberTile() const { return remember_; }
  SettingsSwitchTile* ultraCompactTile() const { return compact_; }
  QString fontScaleText() const;
  QString transparencyText() const;
  QString blurText() const;

  // The percentage shown for a value of a slider of the given maximum (truncated).
  static int percentOf(double value, double maximum);

 private:
  void refresh();
  void retranslate(const AppLocalizations& l);

  QPointer<ThemeService> theme_;
  QToolButton* options_[3] = {};
  SettingsSwitchTile* remember_;
  SettingsSwitchTile* compact_;
  QSlider* fontScale_;
  QSlider* opacity_;
  QSlider* blur_;
  QLabel* fontScaleValue_;
  QLabel* preview_;
  QLabel* opacityValue_;
  QLabel* blurValue_;
  QList<QLabel*> captions_;
  QLabel* opacityCaption_;
  QLabel* blurCaption_;
  bool refreshing_ = false;
};

}  // namespace tesmo
