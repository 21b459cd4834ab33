#pragma once
// Small building blocks shared by the settings page and its dialogs: the upper-case section
// caption, the rounded card that stacks rows, the clickable row (tile), the switch and the
// outlined full-width button. All colours come from the theme roles, so a theme switch
// restyles them without a rebuild.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QHBoxLayout;

namespace tesmo {

class ElidingLabel;

// A small bold caption in the brand colour (or the hint colour), upper-cased.
QLabel* settingsCaption(const QString& text, bool brand = true, QWidget* parent = nullptr);

// Rows stacked on one rounded card (surface colour, border colour, radius 12), optionally
// separated by thin dividers.
class SettingsCard : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsCard(bool dividers = false, QWidget* parent = nullptr);
  void addRow(QWidget* row);
  // A thicker brand border (selected cards).
  void setHighlighted(bool on, double width = 1.5);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
  bool dividers_;
  bool highlighted_ = false;
  double highlightWidth_ = 1.5;
  int rows_ = 0;
};

// An on/off switch drawn as a pill with a round thumb (brand colour when on).
class SettingsSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One row: icon, title, optional subtitle (one line, elided, unless it wraps), optional badge, and at its end
// a chevron, a trailing widget or nothing. The whole row is a tap target when clickable.
class SettingsTile : public QWidget {
  Q_OBJECT
 public:
  SettingsTile(const QString& icon, const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  // The subtitle on as many lines as it needs instead of one line cut with "…".
  void setSubtitleWraps(bool wraps);
  void setBadge(const QString& badge);
  void setChevron(bool shown);
  void setTrailing(QWidget* widget);
  void setClickable(bool on);
  QString title() const;
  QString subtitle() const;
  QString badge() const;
  bool hasChevron() const;
  bool isClickable() const { return clickable_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QLabel* icon_;
  ElidingLabel* title_;
  QLabel* subtitle_;
  QLabel* badge_;
  QLabel* chevron_;
  QHBoxLayout* row_;
  QWidget* trailing_ = nullptr;
  QString fullSubtitle_;
  bool clickable_ = true;
  bool hovered_ = false;
};

// A tile with a switch at its end; a tap anywhere on the row flips the switch.
class SettingsSwitchTile : public SettingsTile {
  Q_OBJECT
 public:
  SettingsSwitchTile(const QString& icon, const QString& title, const QString& subtitle, bool value,
                     std::function<void(bool)> onChange, QWidget* parent = nullptr);
  SettingsSwitch* switchButton() const { return switch_; }
  void setValue(bool value);

 private:
  SettingsSwitch* switch_;
  std::function<void(bool)> onChange_;
};

// A full-width outlined button with an icon (Reset to Defaults and the like).
QPushButton* settingsOutlinedButton(const QString& icon, const QString& text, const QColor& color,
                                    QWidget* parent = nullptr);
// A full-width filled button in a colour with white bold text.
QPushButton* settingsFilledButton(const QString& icon, const QString& text, const QColor& color,
                                  QWidget* parent = nullptr);

// A scroll area without frame on a transparent background holding content.
QWidget* settingsScroll(QWidget* content, QWidget* parent = nullptr);

}  // namespace tesmo
