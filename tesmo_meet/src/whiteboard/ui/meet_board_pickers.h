// The ink colour and stroke or text size pickers of the board toolbars: a popover with named
// swatches, a hue and saturation wheel, a brightness slider and a hex field (every change
// applies at once), the size presets and a custom size dialog, and the texts they show.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

class QLineEdit;
class QSlider;
class QLabel;
class QMenu;

namespace tesmo::meet {

struct MeetBoardSwatch {
  QString name;
  QRgb color;
};
// Ink, Blue, Red, Green, Amber, Violet, Teal, Pink.
const QList<MeetBoardSwatch>& meetBoardSwatches();

struct MeetBoardSizePreset {
  QString name;
  double width;
};
// Small 3, Medium 4, Large 8 for text; Thin 2, Medium 4, Thick 8 for every other tool.
QList<MeetBoardSizePreset> meetBoardSizePresets(bool textMode);

// "#" and six upper-case hex digits of red, green and blue (alpha dropped).
QString meetBoardColorHex(QRgb color);
// Without decimals when whole, else rounded to one decimal.
QString meetBoardWidthNumber(double width);
// The preset's name whose width equals exactly, else "Custom (<number>)".
QString meetBoardWidthLabel(bool textMode, double width);

// A hue and saturation wheel at a given value (brightness). Hue grows clockwise from the
// right-hand side, saturation from the centre to the rim.
class MeetColorWheel : public QWidget {
  Q_OBJECT
 public:
  explicit MeetColorWheel(int size = 152, QWidget* parent = nullptr);
  void setColor(double hue, double saturation, double value);
  double hue() const { return hue_; }
  double saturation() const { return saturation_; }
  // The hue and saturation a point of the wheel's square stands for.
  std::pair<double, double> pick(QPointF point) const;
  // The wheel as painted (for checking what the thumb sits on).
  const QImage& wheelImage() const { return image_; }
  // Where the thumb's centre is.
  QPointF thumbCentre() const;

 Q_SIGNALS:
  void picked(double hue, double saturation);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void paintWheel();

  double hue_ = 0;
  double saturation_ = 0;
  double value_ = 1;
  std::optional<double> paintedValue_;
  QImage image_;
};

// The colour popover: heading, swatches, wheel, brightness and hex field.
class MeetBoardColorPopover : public QWidget {
  Q_OBJECT
 public:
  explicit MeetBoardColorPopover(QRgb initial, QWidget* parent = nullptr);
  // The colour as the popover holds it now (opaque).
  QRgb color() const;
  QLineEdit* hexField() const { return hex_; }
  MeetColorWheel* wheel() const { return wheel_; }
  QSlider* brightness() const { return brightness_; }
  // The swatch buttons' selected flags, in swatch order.
  QList<bool> swatchSelection() const;
  void chooseSwatch(int index);

 Q_SIGNALS:
  // Every change, at once.
  void colorChanged(QRgb color);
  // A swatch was chosen or Enter pressed in the hex field.
  void done();

 private:
  void apply();
  void refreshSwatches();

  double hue_ = 0;
  double saturation_ = 0;
  double value_ = 1;
  MeetColorWheel* wheel_ = nullptr;
  QSlider* brightness_ = nullptr;
  QLineEdit* hex_ = nullptr;
  QWidget* preview_ = nullptr;
  QList<QWidget*> swatches_;
};

// "Stroke size" or "Text size": a slider from 1 to the maximum in steps of 0.5.
class MeetBoardCustomWidthDialog : public QDialog {
  Q_OBJECT
 public:
  MeetBoardCustomWidthDialog(double current, QRgb color, bool textMode, double maximum, QWidget* parent = nullptr);
  double value() const { return value_; }
  QSlider* slider() const { return slider_; }
  QString caption() const;

 private:
  double value_;
  double maximum_;
  bool textMode_;
  QRgb color_;
  QSlider* slider_ = nullptr;
  QLabel* caption_ = nullptr;
  QWidget* preview_ = nullptr;
};

// The ink colour a toolbar shows for the tool state: the picked colour, else blue (amber for
// the highlighter), opaque.
QRgb meetBoardInkColor(const MeetBoardToolState& tools);

// Makes `menu` show the colour popover each time it opens, started with `ink()`; every change
// goes to `onColor` at once; a swatch or Enter in the hex field closes the menu.
void meetBoardColorMenu(QMenu* menu, std::function<QRgb()> ink, std::function<void(QRgb)> onColor);
// Makes `menu` show, each time it opens, the size presets of the current tool (text or stroke)
// as sample rows, the current one ticked, then "Custom… (n)", which opens the custom size
// dialog (up to 8 for the highlighter, else 24). Every chosen width goes to `onWidth`.
void meetBoardSizeMenu(QMenu* menu, std::function<MeetBoardToolState()> tools, std::function<void(double)> onWidth);
// The custom size dialog for the tool state; a width goes to `onWidth`, a cancel does nothing.
void meetBoardPickCustomWidth(QWidget* parent, const MeetBoardToolState& tools, std::function<void(double)> onWidth);
// The face of a colour button: a disc of the ink colour (opaque) in a ring.
QIcon meetBoardInkFace(QRgb ink, int size, const QColor& ring, double ringWidth);
// The sample of a size row: "Aa" at the text size, or a pill as thick as the stroke.
QPixmap meetBoardSizeSample(double width, QRgb color, bool textMode);

}  // namespace tesmo::meet
