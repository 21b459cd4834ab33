#pragma once
// The small painted pieces of the call screen: the round action button with its caption, the
// queue chip, and the round avatar of the party on the call. All colours are read when they
// are painted, so a change of theme restyles them without rebuilding the screen.
#include <QAbstractButton>
#include <QColor>
#include <QLabel>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include <QPointer>
#include <QWidget>
#include <optional>

namespace tesmo {

class ContactAvatar;

// The call screen's fixed colours.
struct CallColors {
  static QColor green() { return QColor::fromRgba(0xFF17B26A); }
  static QColor orange() { return QColor::fromRgba(0xFFF59E0B); }
  static QColor red();
  static QColor brand() { return QColor::fromRgba(0xFF359DD9); }
  // The raised surface of idle buttons.
  static QColor raised();
};

class CallActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kDefaultSize = 60;

  struct Look {
    QString icon;
    QColor background;                  // invalid: the raised surface
    std::optional<QColor> activeColor;  // the icon colour while active (none: white)
    QString caption;                    // empty: the circle alone
    bool active = false;
  };
  explicit CallActionButton(Look look, int overrideSize = kDefaultSize, QWidget* parent = nullptr);

  void setLook(Look look);
  const Look& look() const { return look_; }
  bool isActive() const { return look_.active; }
  // The colour the icon is drawn in now.
  QColor iconColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRect circleRect() const;
  Look look_;
  int diameter_;
};

// A one-line label of the call screens: the text a layout's width cannot hold ends with "…"
// and shows whole as its tooltip; it takes the width its row gives it.
ElidingLabel* callElidingLabel(double pointSize, QFont::Weight weight, ColorRole role, QWidget* parent = nullptr);
ElidingLabel* callElidingLabel(double pointSize, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr);

// A pill with a group icon and a label in the brand colour; the tooltip says what it is.
class QueueChip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 260;
  QueueChip(const QString& label, const QString& tooltip, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  QString label() const { return label_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  QString label_;
};

// The round picture of a party: the contact's picture when it has one, else the first
// character of the name in the brand colour, else a person icon.
class CallAvatar : public QWidget {
  Q_OBJECT
 public:
  explicit CallAvatar(int diameter, QWidget* parent = nullptr);
  // letter: empty for the person icon; imageUrl: the picture covering the circle.
  void set(const QString& letter, const std::optional<QString>& imageUrl);
  void setDiameter(int diameter);
  int diameter() const { return diameter_; }
  QString letter() const { return letter_; }
  bool showsPicture() const;
  // Fraction of the diameter the letter (and the icon) take.
  void setProportions(double letter, double icon) {
    letterShare_ = letter;
    iconShare_ = icon;
  }
  // A ring around the circle (none: no ring).
  void setRing(std::optional<QColor> color, double width = 2) {
    ring_ = color;
    ringWidth_ = width;
    update();
  }
  void setFill(std::optional<QColor> fill) {
    fill_ = fill;
    update();
  }
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int diameter_;
  QString letter_;
  std::optional<QString> imageUrl_;
  std::optional<QColor> ring_;
  std::optional<QColor> fill_;
  double ringWidth_ = 2;
  double letterShare_ = 0.36;
  double iconShare_ = 0.44;
  ContactAvatar* picture_ = nullptr;
};

}  // namespace tesmo
