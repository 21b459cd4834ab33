#pragma once
// The keypad sheet of a call: keypad tones from clicks, the keyboard or the clipboard, and the
// tones sent so far above the keys. The call screen owns the digits and sends each tone; this
// view only asks it to. A paste sends at most 64 tones, one every 150 ms, so that a long text
// on the clipboard is neither a flood of tones nor a burst the far end cannot tell apart.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "socketio/scheduler.h"

class QLabel;
class QToolButton;

namespace tesmo {

class AudioService;
class Dialpad;
class KeyHighlights;

class InCallKeypad : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxPastedTones = 64;
  static constexpr std::chrono::milliseconds kPasteGap{150};

  struct Hooks {
    std::function<void(const QString& key)> send;  // one tone: sent, sounded, appended
    std::function<QString()> digits;               // the tones sent so far
    std::function<void()> clear;                   // empties the display (tones stay sent)
  };
  InCallKeypad(Hooks hooks, KeyHighlights* flashes, bool ultraCompact, socketio::Scheduler* scheduler = nullptr,
               QWidget* parent = nullptr);

  // Reads the digits again.
  void refresh();
  QString shownDigits() const;
  QToolButton* backspaceButton() const { return backspace_; }
  Dialpad* dialpad() const { return dialpad_; }
  QLabel* display() const { return display_; }
  // The tones of a paste not sent yet.
  QString pendingPaste() const { return pending_; }

  void paste();
  void copy();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sendNextPasted();
  void openMenu(const QPoint& globalPos);

  Hooks hooks_;
  QPointer<KeyHighlights> flashes_;
  QLabel* display_;
  QToolButton* backspace_;
  QWidget* backspaceSpace_;
  Dialpad* dialpad_;
  QString pending_;
  socketio::OneShotTimer pasteTimer_;
};

}  // namespace tesmo
