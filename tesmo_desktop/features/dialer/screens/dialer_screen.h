#pragma once
// The page on which the user types a number or extension and places a call: the body of the
// compact window and of the navigation window's phone rail. It owns the typed number, the
// keyboard focus for digit entry (taken back whenever focus falls to no control), the call
// and backspace buttons and the redial rule; numbers from links arrive through the prefill
// controller and are confirmed before dialling when the user wants that. The dial prefix is
// shown in front of the number and applied only when dialling.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/dialer/models/dialed_match.h"

class QVBoxLayout;

namespace tesmo {

class CompanyContactLookup;
class DialedMatchChip;
class DialerNumberDisplay;
class Dialpad;
class DialerPrefillController;
class GlassAlertDialog;
class KeyHighlights;
class DialCallButton;
class DialBackspaceButton;

class DialerScreen : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool active = true;
    // In the navigation window's phone rail (fixed spacing) rather than the compact window.
    bool embedded = false;
    // A fixed empty band below the call controls (else flexible space).
    bool reserveBottomSpace = true;
  };

  DialerScreen(const AppServices& services, DialerPrefillController* prefill, Options options, QWidget* parent = nullptr);
  ~DialerScreen() override;

  void setActive(bool active);
  bool isActive() const { return options_.active; }
  bool isEmbedded() const { return options_.embedded; }

  QString number() const { return number_; }
  // Places the call (or recalls the last dialled number into an empty field).
  void handleCall();
  // Appends one key ("0"-"9", "*", "#", "+"), with its keypad tone when sound is true.
  void handleKeyPress(const QString& key, bool sound = true);
  void handleBackspace();
  void handleBackspaceLongPress();
  // Replaces the whole number (paste, the match chip).
  void setNumber(const QString& number);

  // The match line's match now.
  std::optional<DialedMatch> currentMatch() const { return match_; }
  DialedMatchChip* matchChip() const { return chip_; }
  CompanyContactLookup* contactLookup() const { return lookup_; }
  Dialpad* dialpad() const { return dialpad_; }
  DialerNumberDisplay* numberDisplay() const { return display_; }
  QWidget* callButton() const;
  QWidget* backspaceButton() const;
  // The web-link confirmation while it is open.
  GlassAlertDialog* confirmDialog() const { return confirm_; }

 public Q_SLOTS:
  // Rebuilds the parts that follow the theme and the dial prefix.
  void rebuild();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A digit typed in the dialer's window while no text field has the focus: the dialer's.
  bool takesTypedKey(QObject* watched, const QKeyEvent* event) const;
  void buildNumberDisplay();
  void refreshNumber();
  void rebuildMatchLine();
  void onPrefillRequested();
  void applyPrefill();
  void confirmWebLinkDial(const QString& number);
  void onGlobalFocusChanged(QWidget* old, QWidget* now);
  void requestFocus();
  bool ultraCompact() const;

  AppServices services_;
  QPointer<DialerPrefillController> prefill_;
  Options options_;
  QString number_;
  std::optional<DialedMatch> match_;
  KeyHighlights* flashes_ = nullptr;
  CompanyContactLookup* lookup_ = nullptr;
  QWidget* numberBox_ = nullptr;
  QPointer<DialerNumberDisplay> display_;
  DialedMatchChip* chip_ = nullptr;
  Dialpad* dialpad_ = nullptr;
  QWidget* controls_ = nullptr;
  DialCallButton* call_ = nullptr;
  DialBackspaceButton* backspace_ = nullptr;
  QPointer<GlassAlertDialog> confirm_;
  bool prefillScheduled_ = false;
};

// The line under the number: a capsule with the match's name and its extension, company or
// number. A prefix match is tinted and a click takes its number; an exact one is plain.
class DialedMatchChip : public QWidget {
  Q_OBJECT
 public:
  explicit DialedMatchChip(QWidget* parent = nullptr);
  void setMatch(const std::optional<DialedMatch>& match);
  std::optional<DialedMatch> match() const { return match_; }
  // The text after the name ("Ext 101", the company, or the offered number).
  QString secondaryText() const;
  bool isClickable() const { return match_ && !match_->exact; }
  QSize sizeHint() const override;

 Q_SIGNALS:
  void tapped(const QString& number);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF capsule() const;
  std::optional<DialedMatch> match_;
  bool hovered_ = false;
};

}  // namespace tesmo
