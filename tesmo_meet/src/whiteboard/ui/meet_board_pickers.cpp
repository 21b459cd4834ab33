/*
 * Builds the colour and size pickers of the whiteboard toolbars, with the icons, samples and
 * labels they show. The colour popover holds one colour as hue, saturation and value; its wheel,
 * brightness slider and hex field write those fields and go through apply(), which brings the
 * other controls into line and emits colorChanged. A swatch takes its own path through
 * chooseSwatch(), which also ends the choice. The two menu functions rebuild their rows each time
 * the menu opens, reading the current state through the callbacks they are given and handing
 * results back through onColor or onWidth.
 */
#include "tesmo_meet/src/whiteboard/ui/meet_board_pickers.h"

#include <QColor>
#include <QConicalGradient>
#include <QFrame>
#include <QGridLayout>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>
#include <QApplication>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cmath>
#include <numbers>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

// Alpha is dropped and becomes 255, so 0x00DC2626 still paints as solid red.
QColor opaque(QRgb c) { return QColor::fromRgb(qRed(c), qGreen(c), qBlue(c)); }

// A circle of the swatch colour inside a ring that shows when selected.
class Swatch : public QToolButton {
 public:
  Swatch(const MeetBoardSwatch& swatch, QWidget* parent) : QToolButton(parent), color_(swatch.color) {
    setFixedSize(34, 34);
    setToolTip(meetText(swatch.name.toUtf8().constData()));
    setAccessibleName(meetText(swatch.name.toUtf8().constData()));
    // A click toggles the check by itself; refreshSwatches() then sets it again from the colour,
    // so clicking the selected swatch leaves it selected.
    setCheckable(true);
    setObjectName(QStringLiteral("meetBoardSwatch"));
  }

 protected:
  // Replaces the tool button's own painting entirely. The ring is drawn first, while the painter
  // still has no brush, so it stays hollow.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
      p.setPen(QPen(QColor::fromRgba(MeetTheme::colors(this).accent), 2));
      p.drawEllipse(QRectF(1, 1, 32, 32));
    }
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(opaque(color_));
    p.drawEllipse(QRectF(5, 5, 24, 24));
  }

 private:
  QRgb color_;
};

}  // namespace

// The position in this list is the index that chooseSwatch() and refreshSwatches() use. Each
// colour carries alpha 0xFF, because it is compared whole with the popover's opaque color().
const QList<MeetBoardSwatch>& meetBoardSwatches() {
  static const QList<MeetBoardSwatch> swatches = {
      {QStringLiteral("Ink"), 0xFF111827},   {QStringLiteral("Blue"), 0xFF2563EB},
      {QStringLiteral("Red"), 0xFFDC2626},   {QStringLiteral("Green"), 0xFF16A34A},
      {QStringLiteral("Amber"), 0xFFD97706}, {QStringLiteral("Violet"), 0xFF7C3AED},
      {QStringLiteral("Teal"), 0xFF0D9488},  {QStringLiteral("Pink"), 0xFFDB2777},
  };
  return swatches;
}

// The widths are whole numbers, which a double holds exactly, so callers can find the current
// preset with ==.
QList<MeetBoardSizePreset> meetBoardSizePresets(bool textMode) {
  if (textMode) return {{meetText("Small"), 3}, {meetText("Medium"), 4}, {meetText("Large"), 8}};
  return {{meetText("Thin"), 2}, {meetText("Medium"), 4}, {meetText("Thick"), 8}};
}

// Padding to six digits keeps leading zeros: 0xFF0D9488 gives "#0D9488". The hex field takes the
// result without its first character.
QString meetBoardColorHex(QRgb color) {
  return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Halves round away from zero: 4.0 gives "4", 2.5 gives "2.5" and 2.25 gives "2.3".
QString meetBoardWidthNumber(double width) {
  if (width == std::floor(width)) return QString::number(qint64(width));
  return QString::number(std::round(width * 10) / 10, 'f', 1);
}

// The mode matters as well as the number: 2 is "Thin" for strokes but "Custom (2)" for text.
QString meetBoardWidthLabel(bool textMode, double width) {
  for (const MeetBoardSizePreset& preset : meetBoardSizePresets(textMode)) {
    if (preset.width == width) return preset.name;
  }
  return meetText("Custom (%1)").arg(meetBoardWidthNumber(width));
}

// ---------------------------------------------------------------------------------------------
// Wheel

MeetColorWheel::MeetColorWheel(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("meetColorWheel"));
  setAccessibleName(meetText("Color wheel"));
}

// Does not emit picked, so the popover can call it while handling picked without starting a loop.
void MeetColorWheel::setColor(double hue, double saturation, double value) {
  hue_ = hue;
  saturation_ = saturation;
  value_ = value;
  update();
}

// Turns a point into an angle and a distance from the centre. On a 152 px wheel, r is 76, so the
// top point (76, 0) gives -90 degrees, wrapped to hue 270, at saturation 1. Points beyond the rim
// clamp to 1, so a drag may leave the disc and still set the hue.
std::pair<double, double> MeetColorWheel::pick(QPointF point) const {
  const double r = width() / 2.0;
  double hue = std::atan2(point.y() - r, point.x() - r) * 180 / std::numbers::pi;
  if (hue < 0) hue += 360;
  const double saturation = std::clamp(std::hypot(point.x() - r, point.y() - r) / r, 0.0, 1.0);
  return {hue, saturation};
}

// The inverse of pick(): on a 152 px wheel, hue 90 at saturation 0.5 lies at (76, 114), straight
// below the centre.
QPointF MeetColorWheel::thumbCentre() const {
  const double r = width() / 2.0;
  const double a = hue_ * std::numbers::pi / 180;
  return {r + std::cos(a) * saturation_ * r, r + std::sin(a) * saturation_ * r};
}

void MeetColorWheel::paintWheel() {
  const double value = std::clamp(value_, 0.0, 1.0);
  // Only brightness and size change the bitmap; hue and saturation merely move the thumb, so a
  // drag on the wheel reuses the image. paintedValue_ starts empty, which forces the first
  // painting.
  if (paintedValue_ == value && image_.size() == size()) return;
  paintedValue_ = value;
  image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  image_.fill(Qt::transparent);
  QPainter p(&image_);
  p.setRenderHint(QPainter::Antialiasing);
  const double r = std::min(width(), height()) / 2.0;
  const QPointF c(width() / 2.0, height() / 2.0);
  const QRectF disc(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Qt's conical gradient runs counter-clockwise on screen (y down): the stops are laid out
  // backwards so that hues grow clockwise from the right-hand side, as the wheel reports them.
  QConicalGradient sweep(c, 0);
  for (int k = 0; k <= 12; ++k) {
    const double position = k / 12.0;
    // The modulo keeps the hue within fromHsv's 0 to 359 and makes both ends of the sweep red, so
    // no seam shows. At k = 3, a quarter turn counter-clockwise and so at the top, the hue is 270,
    // matching pick().
    const int hue = (360 - 30 * k) % 360;
    sweep.setColorAt(position, QColor::fromHsv(hue, 255, 255));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(sweep);
  p.drawEllipse(disc);
  // White fading out linearly towards the rim gives the saturation: halfway out, half white is
  // mixed in, which is saturation 0.5 at full value.
  QRadialGradient fade(c, r);
  fade.setColorAt(0, QColor(255, 255, 255, 255));
  fade.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(fade);
  p.drawEllipse(disc);
  if (value < 1) {
    // Black laid over the disc scales the channels down to the brightness; a value of 0.25 gives
    // an alpha of 191.
    p.setBrush(QColor(0, 0, 0, int(std::lround((1 - value) * 255))));
    p.drawEllipse(disc);
  }
}

void MeetColorWheel::paintEvent(QPaintEvent*) {
  paintWheel();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawImage(0, 0, image_);
  const QPointF t = thumbCentre();
  // A wider, faint dark ring lies under the white one, so the thumb stands out on pale colours
  // too.
  p.setPen(QPen(QColor(0, 0, 0, 60), 3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(t, 9.5, 9.5);
  p.setPen(QPen(Qt::white, 2));
  p.drawEllipse(t, 8, 8);
}

// The wheel does not store the pick itself. The thumb moves only when the receiver of picked
// answers with setColor(), as the popover does through apply().
void MeetColorWheel::mousePressEvent(QMouseEvent* event) {
  const auto [h, s] = pick(event->position());
  Q_EMIT picked(h, s);
}

void MeetColorWheel::mouseMoveEvent(QMouseEvent* event) {
  // Only a drag with the left button held goes on picking.
  if (!(event->buttons() & Qt::LeftButton)) return;
  const auto [h, s] = pick(event->position());
  Q_EMIT picked(h, s);
}

// ---------------------------------------------------------------------------------------------
// Popover

MeetBoardColorPopover::MeetBoardColorPopover(QRgb initial, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetBoardColorPopover"));
  setFixedWidth(224);
  const QColor start = opaque(initial);
  float h = 0, s = 0, v = 0;
  start.getHsvF(&h, &s, &v);
  // Greys, black and white have no hue and Qt reports -1 for them; 0 keeps hue_ a usable angle.
  hue_ = h < 0 ? 0 : h * 360;
  saturation_ = s;
  value_ = v;
  const MeetColors colors = MeetTheme::colors(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  auto* heading = new QLabel(meetText("Color"), this);
  heading->setTextFormat(Qt::PlainText);
  QFont hf = heading->font();
  hf.setPixelSize(12);
  hf.setWeight(QFont::DemiBold);
  heading->setFont(hf);
  column->addWidget(heading);
  auto* grid = new QGridLayout();
  grid->setSpacing(10);
  // Four swatches to a row: index 5 lands in row 1, column 1. The button's index must stay equal
  // to its place in meetBoardSwatches().
  for (int i = 0; i < meetBoardSwatches().size(); ++i) {
    auto* swatch = new Swatch(meetBoardSwatches()[i], this);
    connect(swatch, &QToolButton::clicked, this, [this, i] { chooseSwatch(i); });
    swatches_.append(swatch);
    grid->addWidget(swatch, i / 4, i % 4);
  }
  column->addLayout(grid);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  wheel_ = new MeetColorWheel(152, this);
  column->addWidget(wheel_, 0, Qt::AlignHCenter);
  // value_ is left alone, so picking on the wheel keeps the brightness.
  connect(wheel_, &MeetColorWheel::picked, this, [this](double hue, double saturation) {
    hue_ = hue;
    saturation_ = saturation;
    apply();
  });
  brightness_ = new QSlider(Qt::Horizontal, this);
  brightness_->setObjectName(QStringLiteral("meetBoardBrightness"));
  brightness_->setAccessibleName(meetText("Brightness"));
  brightness_->setRange(0, 1000);
  // Set before valueChanged is connected, so building the popover does not count as a change.
  brightness_->setValue(int(std::lround(std::clamp(value_, 0.0, 1.0) * 1000)));
  connect(brightness_, &QSlider::valueChanged, this, [this](int v) {
    // A position that already stands for value_ is ignored, which keeps the finer value instead of
    // rounding it to thousandths.
    if (std::lround(value_ * 1000) == v) return;
    value_ = v / 1000.0;
    apply();
  });
  column->addWidget(brightness_);
  auto* row = new QHBoxLayout();
  preview_ = new QWidget(this);
  preview_->setFixedSize(28, 28);
  row->addWidget(preview_);
  hex_ = new QLineEdit(this);
  hex_->setObjectName(QStringLiteral("meet_board_color_hex"));
  hex_->setAccessibleName(meetText("Hex code"));
  hex_->setPlaceholderText(meetText("Hex code"));
  hex_->setMaxLength(6);
  // The field holds the digits alone, as the "#" is a label beside it.
  hex_->setText(meetBoardColorHex(color()).mid(1));
  QFont mono = hex_->font();
  mono.setStyleHint(QFont::Monospace);
  hex_->setFont(mono);
  auto* hash = new QLabel(QStringLiteral("#"), this);
  hash->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors.textMuted).name()));
  row->addWidget(hash);
  row->addWidget(hex_, 1);
  column->addLayout(row);
  // textEdited fires for the user's typing but not for setText(), so the popover's own writes to
  // the field do not come back here.
  connect(hex_, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString digits = QString(text).remove(QLatin1Char('#')).trimmed();
    static const QRegularExpression six(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    // Unfinished input changes nothing: the last full colour stands until there are six hex
    // digits.
    if (!six.match(digits).hasMatch()) return;
    const QColor c = opaque(0xFF000000u | digits.toUInt(nullptr, 16));
    float h = 0, s = 0, v = 0;
    c.getHsvF(&h, &s, &v);
    hue_ = h < 0 ? 0 : h * 360;
    saturation_ = s;
    value_ = v;
    apply();
  });
  connect(hex_, &QLineEdit::returnPressed, this, &MeetBoardColorPopover::done);
  // The wheel is set directly rather than through apply(), so opening the popover emits no
  // colorChanged.
  wheel_->setColor(hue_, saturation_, value_);
  refreshSwatches();
}

// Hue 360 wraps to 0, and the clamps keep the other two within the range fromHsvF accepts. The
// alpha is forced to 0xFF so that the result can equal a swatch colour.
QRgb MeetBoardColorPopover::color() const {
  const QColor c = QColor::fromHsvF(float(std::fmod(hue_, 360.0) / 360.0), float(std::clamp(saturation_, 0.0, 1.0)),
                                    float(std::clamp(value_, 0.0, 1.0)));
  return 0xFF000000u | (c.rgb() & 0xFFFFFF);
}

// The shared last step for wheel, slider and hex edits. The caller must have stored the new hue_,
// saturation_ and value_ first; listeners are told last, once the controls have been updated.
void MeetBoardColorPopover::apply() {
  wheel_->setColor(hue_, saturation_, value_);
  {
    // Without the blocker, moving the slider here could re-enter apply() through valueChanged.
    const QSignalBlocker block(brightness_);
    brightness_->setValue(int(std::lround(std::clamp(value_, 0.0, 1.0) * 1000)));
  }
  const QRgb c = color();
  // While the user types, the field is left as it is; rewriting it would change the case of the
  // letters and move the cursor.
  if (!hex_->hasFocus()) hex_->setText(meetBoardColorHex(c).mid(1));
  refreshSwatches();
  Q_EMIT colorChanged(c);
}

void MeetBoardColorPopover::refreshSwatches() {
  const QRgb c = color();
  for (int i = 0; i < swatches_.size(); ++i) {
    // A swatch is checked only on an exact match, so a mixed colour leaves all of them unchecked.
    // The cast holds because the constructor appends nothing but Swatch buttons.
    static_cast<QToolButton*>(swatches_[i])->setChecked(meetBoardSwatches()[i].color == c);
  }
  preview_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; border: 1px solid rgba(0,0,0,60);")
                              .arg(opaque(c).name()));
}

QList<bool> MeetBoardColorPopover::swatchSelection() const {
  QList<bool> out;
  for (QWidget* w : swatches_) out.append(static_cast<QToolButton*>(w)->isChecked());
  return out;
}

// An index out of range is ignored. colorChanged comes before done, so the owner has the colour
// before the menu closes. The emitted colour is the list's own, not one converted back from HSV.
void MeetBoardColorPopover::chooseSwatch(int index) {
  if (index < 0 || index >= meetBoardSwatches().size()) return;
  const QRgb c = meetBoardSwatches()[index].color;
  float h = 0, s = 0, v = 0;
  opaque(c).getHsvF(&h, &s, &v);
  hue_ = h < 0 ? 0 : h * 360;
  saturation_ = s;
  value_ = v;
  wheel_->setColor(hue_, saturation_, value_);
  hex_->setText(meetBoardColorHex(c).mid(1));
  refreshSwatches();
  Q_EMIT colorChanged(c);
  Q_EMIT done();
}

// ---------------------------------------------------------------------------------------------
// Custom size

MeetBoardCustomWidthDialog::MeetBoardCustomWidthDialog(double current, QRgb color, bool textMode, double maximum,
                                                       QWidget* parent)
    : QDialog(parent),
      value_(std::clamp(current, 1.0, maximum)),
      maximum_(maximum),
      textMode_(textMode),
      color_(color) {
  setObjectName(QStringLiteral("meetBoardCustomWidth"));
  const QString title = textMode ? meetText("Text size") : meetText("Stroke size");
  setWindowTitle(title);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(title, this);
  heading->setTextFormat(Qt::PlainText);
  column->addWidget(heading);
  preview_ = new QLabel(this);
  preview_->setFixedHeight(44);
  column->addWidget(preview_);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("meetBoardWidthSlider"));
  // Two slider steps per unit of width: a maximum of 24 gives steps 0 to 46, a maximum of 8 gives
  // 0 to 14.
  const int steps = int(std::lround((maximum - 1) * 2));
  slider_->setRange(0, steps);
  // Width 4 is step 6. A width between steps, such as 2.3, shows at the nearest one (2.5), but
  // value_ stays 2.3 until the slider moves, since the signal is connected later.
  slider_->setValue(int(std::lround((value_ - 1) * 2)));
  column->addWidget(slider_);
  caption_ = new QLabel(this);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setAlignment(Qt::AlignCenter);
  column->addWidget(caption_);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(meetText("Cancel"), this);
  auto* use = new QPushButton(meetText("Use this size"), this);
  use->setObjectName(QStringLiteral("meetBoardWidthUse"));
  row->addWidget(cancel);
  row->addWidget(use);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(use, &QPushButton::clicked, this, &QDialog::accept);
  const auto refresh = [this] {
    caption_->setText(caption());
    auto* label = static_cast<QLabel*>(preview_);
    if (textMode_) {
      QFont f = label->font();
      // Width 4 gives 18 px text. The upper limit keeps the letters within the 44 px preview, so
      // widths from about 8.9 up look alike.
      f.setPixelSize(int(std::lround(std::clamp(4.5 * value_, 9.0, 40.0))));
      f.setWeight(QFont::DemiBold);
      label->setFont(f);
      label->setText(QStringLiteral("Aa"));
      label->setStyleSheet(QStringLiteral("color: %1;").arg(opaque(color_).name()));
    } else {
      QPixmap bar(200, 44);
      bar.fill(Qt::transparent);
      QPainter p(&bar);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(opaque(color_));
      // Centred on the middle of the 44 px pixmap: width 8 covers y 18 to 26.
      p.drawRoundedRect(QRectF(0, 22 - value_ / 2, 200, value_), value_, value_);
      p.end();
      label->setPixmap(bar);
    }
  };
  connect(slider_, &QSlider::valueChanged, this, [this, refresh](int step) {
    // Turns a step back into a width: step 3 is 2.5.
    value_ = std::min(maximum_, 1 + step * 0.5);
    refresh();
  });
  // Fills the preview and caption for the starting width, for which no signal has arrived.
  refresh();
}

// The window title serves as the first part of the caption, so changing the title changes this
// text too.
QString MeetBoardCustomWidthDialog::caption() const {
  return windowTitle() + QLatin1Char(' ') + meetBoardWidthNumber(value_);
}

QRgb meetBoardInkColor(const MeetBoardToolState& tools) { return tools.color() | 0xFF000000u; }

void meetBoardColorMenu(QMenu* menu, std::function<QRgb()> ink, std::function<void(QRgb)> onColor) {
  menu->setObjectName(QStringLiteral("meetBoardColorMenu"));
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, ink = std::move(ink), onColor = std::move(onColor)] {
    // Clearing deletes the previous action and, with it, the popover it owned. The new popover
    // starts from ink() as it is at this opening.
    menu->clear();
    auto* action = new QWidgetAction(menu);
    auto* popover = new MeetBoardColorPopover(ink());
    QObject::connect(popover, &MeetBoardColorPopover::colorChanged, menu, [onColor](QRgb c) { onColor(c); });
    QObject::connect(popover, &MeetBoardColorPopover::done, menu, &QMenu::close);
    // The popover is created without a parent because the action takes ownership of it here.
    action->setDefaultWidget(popover);
    menu->addAction(action);
  });
}

// The disc is inset by 1 px on each side; the pen straddles its edge, so a ring up to 2 px wide
// fits without being cut.
QIcon meetBoardInkFace(QRgb ink, int size, const QColor& ring, double ringWidth) {
  QPixmap face(size, size);
  face.fill(Qt::transparent);
  QPainter p(&face);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ring, ringWidth));
  p.setBrush(opaque(ink));
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  p.end();
  return QIcon(face);
}

QPixmap meetBoardSizeSample(double width, QRgb color, bool textMode) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
  // The pixmap is sized in device pixels but drawn in 44 by 24 units: at a ratio of 2 it holds 88
  // by 48 pixels and stays sharp.
  QPixmap pixmap(QSize(44, 24) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (textMode) {
    QFont font = p.font();
    // Text width 3 gives 14 px; 8 would give 36 and is held at 22 to fit the row.
    font.setPixelSize(int(std::lround(std::clamp(4.5 * width, 9.0, 22.0))));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(opaque(color));
    p.drawText(QRectF(0, 0, 44, 24), Qt::AlignCenter, QStringLiteral("Aa"));
  } else {
    // Limited to 14 so that thick strokes fit the 24-unit height. Half the height as radius gives
    // round ends: width 8 has radius 4.
    const double h = std::clamp(width, 1.0, 14.0);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(4, 12 - h / 2, 36, h), std::min(width, h / 2), std::min(width, h / 2));
    p.fillPath(pill, opaque(color));
  }
  return pixmap;
}

// Returns at once, as open() does not wait for the user. The tool state is read while the dialog
// is built and not kept, so the reference need not outlive the call.
void meetBoardPickCustomWidth(QWidget* parent, const MeetBoardToolState& tools, std::function<void(double)> onWidth) {
  const double maximum = tools.tool == MeetBoardTool::highlighter ? 8 : 24;
  auto* dialog = new MeetBoardCustomWidthDialog(tools.width(), meetBoardInkColor(tools), tools.tool == MeetBoardTool::text,
                                                maximum, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog is the context object and still exists when accepted arrives, so value() can be
  // read before the deletion on close.
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, onWidth = std::move(onWidth)] { onWidth(dialog->value()); });
  dialog->open();
}

void meetBoardSizeMenu(QMenu* menu, std::function<MeetBoardToolState()> tools, std::function<void(double)> onWidth) {
  menu->setObjectName(QStringLiteral("meetBoardSizeMenu"));
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, tools = std::move(tools), onWidth = std::move(onWidth)] {
    menu->clear();
    // One snapshot serves the whole opening, including the custom size row.
    const MeetBoardToolState state = tools();
    const bool textMode = state.tool == MeetBoardTool::text;
    const double current = state.width();
    const QRgb ink = meetBoardInkColor(state);
    for (const MeetBoardSizePreset& preset : meetBoardSizePresets(textMode)) {
      // Menus show the text after a tab in the shortcut column, which lines the numbers up at the
      // right.
      QAction* a = menu->addAction(QIcon(meetBoardSizeSample(preset.width, ink, textMode)),
                                   preset.name + QLatin1Char('\t') + meetBoardWidthNumber(preset.width));
      a->setCheckable(true);
      // Compared exactly, so a custom width such as 4.5 ticks no preset.
      a->setChecked(current == preset.width);
      a->setData(preset.width);
      if (a->isChecked()) {
        // The icon takes the tick's place in most styles: the current size is also in bold.
        QFont bold = a->font();
        bold.setBold(true);
        a->setFont(bold);
      }
      const double w = preset.width;
      QObject::connect(a, &QAction::triggered, menu, [onWidth, w] { onWidth(w); });
    }
    menu->addSeparator();
    QAction* custom = menu->addAction(QStringLiteral("\u2699  ") + meetText("Custom\u2026 (%1)").arg(meetBoardWidthNumber(current)));
    // No preset has a negative width, so -1 tells this row apart from the sized ones.
    custom->setData(-1.0);
    QObject::connect(custom, &QAction::triggered, menu, [menu, state, onWidth] {
      // The dialog belongs to the window around the menu's parent, not to the menu, which closes
      // once the row is chosen. A menu without a parent gives a dialog without one.
      meetBoardPickCustomWidth(menu->parentWidget() ? menu->parentWidget()->window() : nullptr, state, onWidth);
    });
  });
}

}  // namespace tesmo::meet
