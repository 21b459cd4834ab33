#pragma once
// The twelve-key keypad every number-entry surface shares, its size rules, the one-line
// number display with its right-click menu, and the copy and paste shortcuts. Each caller owns
// the number and decides what a key does.
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <limits>

#include "socketio/scheduler.h"

class QKeyEvent;
class QTimer;

namespace tesmo {

class AudioService;

struct DialpadMetrics {
  double keySize = 64;
  double columnGap = 28;
  double rowGap = 6;
  // maxWidth: the width available; infinity (or not a number) when unbounded.
  static DialpadMetrics of(bool ultraCompact, double maxWidth = std::numeric_limits<double>::infinity());
  bool operator==(const DialpadMetrics&) const = default;
};

// Keys typed on the keyboard, so that a keypad can light the key up ("flash").
class KeyHighlights : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void push(const QString& label) { Q_EMIT highlighted(label); }
 Q_SIGNALS:
  void highlighted(const QString& label);
};

class DialpadKey : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kLongPressMs = 500;
  DialpadKey(const QString& label, int size, QWidget* parent = nullptr);
  QString label() const { return label_; }
  // The letters under the digit ("ABC" under "2"; empty for 1, * and #).
  static QString lettersOf(const QString& label);
  void setFlashing(bool on);
  bool isFlashing() const { return flashing_; }
  bool isKeyPressed() const { return pressed_; }
  void setLongPressAction(std::function<void()> action) { longPress_ = std::move(action); }
  QSize sizeHint() const override { return {size_, size_}; }

 Q_SIGNALS:
  void tapped(const QString& label);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QString label_;
  int size_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool flashing_ = false;
  bool longPressed_ = false;
  std::function<void()> longPress_;
  QTimer* longPressTimer_;
};

class Dialpad : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kFlashMs = 150;
  static const QStringList& labels();

  // onKey: called with the label of a tapped key; onZeroLongPress: a long press of "0" (none:
  // "0" reacts to taps only).
  Dialpad(std::function<void(const QString&)> onKey, KeyHighlights* flashes, bool ultraCompact,
          std::function<void()> onZeroLongPress = {}, socketio::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
  // Listens to another stream of flashes (the old one is left).
  void setFlashSource(KeyHighlights* flashes);
  DialpadMetrics metrics() const { return metrics_; }
  DialpadKey* key(const QString& label) const;
  QString flashingLabel() const { return flashing_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void flash(const QString& label);
  void relayout();
  std::function<void(const QString&)> onKey_;
  QPointer<KeyHighlights> flashes_;
  QMetaObject::Connection flashConnection_;
  bool ultraCompact_;
  DialpadMetrics metrics_;
  QList<DialpadKey*> keys_;
  QString flashing_;
  socketio::OneShotTimer flashTimer_;
};

// The number on one line: the prefix faded, then the number, scaled down (never up) to fit.
// A right click opens Copy / Paste / Clear.
class DialerNumberDisplay : public QWidget {
  Q_OBJECT
 public:
  DialerNumberDisplay(std::function<void(const QString&)> onChanged, AudioService* audio, std::function<void()> onClear,
                      double fontSize, QColor color, QFont::Weight weight, QString prefix = {}, QWidget* parent = nullptr);
  void setNumber(const QString& number);
  QString number() const { return number_; }
  // The font scale the number is drawn at (1 when it fits).
  double fitScale() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QFont textFont() const;
  std::function<void(const QString&)> onChanged_;
  QPointer<AudioService> audio_;
  std::function<void()> onClear_;
  double fontSize_;
  QColor color_;
  QFont::Weight weight_;
  QString prefix_;
  QString number_;
};

class DialerHelper {
 public:
  static inline const QString kCopiedMessage = QStringLiteral("Number copied to clipboard");
  // Ctrl+C / Ctrl+V, on key-down and key-repeat. Super (Meta) is never a shortcut modifier here.
  static bool isCopyShortcut(const QKeyEvent* event);
  static bool isPasteShortcut(const QKeyEvent* event);
  // The dialable characters of a pasted text: digits, "*" and "#", in order; a "+" that
  // leads the pasted number is kept when the number it goes into is still empty.
  static QString dialablePart(const QString& currentNumber, const QString& pasted);
  // Copies a non-empty number and tells so in a floating snack bar (2 s).
  static void handleCopy(QWidget* context, const QString& number, const QString& message = kCopiedMessage);
  // Appends the clipboard's dialable characters and beeps; nothing without any.
  static void handlePaste(AudioService* audio, const QString& currentNumber,
                          const std::function<void(const QString&)>& onChanged);
  // Copy, Paste and (with a number) Clear at a global position.
  static void showContextMenu(QWidget* context, const QPoint& globalPos, const std::function<void()>& onClear,
                              const std::function<void()>& onCopy, const std::function<void(const QString&)>& onPaste,
                              const QString& number);
};

}  // namespace tesmo
