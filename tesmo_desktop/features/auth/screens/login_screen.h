#pragma once
// The first screen of the main window: host, user name and password, the recent hosts, the
// silent sign-in with saved credentials and sign-in by link. The sign-in itself is the
// SignInController's; this screen shows its state and outcomes and, once signed in, replaces
// itself with the application shell.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "tesmo_desktop/features/app_services.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tesmo {

class AppLocalizations;
class SignInController;
class SipEngineControl;
class SipService;
struct SignInOutcome;

// The small turning ring of a busy button (still when motion is reduced).
class BusyRing : public QWidget {
  Q_OBJECT
 public:
  explicit BusyRing(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int angle_ = 0;
  int timer_ = 0;
};

// The drop-down of saved hosts under the host field: one row per host, a × on each.
class HostSuggestions : public QWidget {
  Q_OBJECT
 public:
  // The list itself is at most 200 high; around it lie a small gap and its shadow.
  static constexpr int kMaxHeight = 200;
  static constexpr int kRowHeight = 36;
  static constexpr int kGapAbove = 4;
  static constexpr int kShadowBelow = 10;
  explicit HostSuggestions(QWidget* parent = nullptr);
  void setHosts(const QStringList& hosts);
  QStringList hosts() const { return hosts_; }
  void setRemoveTooltip(const QString& text) { removeTooltip_ = text; }
  // Where the list's own surface lies in the widget (the rest is gap and shadow).
  QRectF surfaceRect() const;

 Q_SIGNALS:
  void chosen(const QString& host);
  void removeRequested(const QString& host);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QScrollArea* scroll_;
  QWidget* rows_ = nullptr;
  QStringList hosts_;
  QString removeTooltip_;
};

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxColumnWidth = 400;
  static constexpr int kSideMargin = 24;
  static constexpr int kNarrowSideMargin = 16;
  static constexpr int kNarrowWidth = 360;
  static constexpr double kTitlePoints = 22;
  static constexpr double kTitleMinPoints = 14;
  static constexpr int kSnackMs = 4000;

  // The title's size when `text` in `font` at `largest` points is `widest` wide, more than
  // `available`: the largest size in half points below it at which the text fits, or the first
  // such size at or under kTitleMinPoints when none above does.
  static double titlePointsToFit(const QString& text, QFont font, double available, double largest, double widest);

  LoginScreen(const AppServices& services, std::function<void()> onAutoLoginChecked, QWidget* parent = nullptr);
  ~LoginScreen() override;

  SignInController* controller() const { return controller_; }
  bool isBusy() const;
  bool isPasswordHidden() const;
  // Opens the tutorial's topics for users who have not signed in yet; the button stays
  // disabled while it is open.
  QPushButton* helpButton() const { return help_; }
  bool isTutorialOpen() const { return tutorialOpen_; }

 public Q_SLOTS:
  // Applies the texts and colours of the current theme and language again.
  void rebuild();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Field {
    QLabel* label = nullptr;
    QWidget* box = nullptr;
    QLabel* icon = nullptr;
    QLineEdit* editor = nullptr;
    QLabel* error = nullptr;
  };
  Field makeField(QVBoxLayout* column, const QString& name, const QString& icon);
  void applyTexts();
  void applyStyles();
  void applyGaps();
  bool validate();
  void submit();
  void setBusy(bool busy);
  void onSavedHostsChanged(const QStringList& hosts);
  void onSignedIn();
  void onSignInFailed(const SignInOutcome& outcome);
  void updateSuggestions();
  // Puts the keyboard focus into the first empty field (the sign-in button when all are filled).
  void focusFirstEmptyField();
  void fitTitle();
  void showSnack(const QString& text);
  const AppLocalizations& texts() const;

  AppServices services_;
  std::function<void()> onAutoLoginChecked_;
  std::unique_ptr<SipEngineControl> engineControl_;
  SignInController* controller_ = nullptr;
  bool hostsLoadedOnce_ = false;
  bool leaving_ = false;
  mutable std::unique_ptr<AppLocalizations> fallbackTexts_;

  QScrollArea* scroll_ = nullptr;
  QHBoxLayout* pageRow_ = nullptr;
  QWidget* column_ = nullptr;
  QVBoxLayout* columnLayout_ = nullptr;
  QWidget* logo_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  Field host_;
  Field username_;
  Field password_;
  QToolButton* hostArrow_ = nullptr;
  QToolButton* eye_ = nullptr;
  QPushButton* signIn_ = nullptr;
  BusyRing* ring_ = nullptr;
  QPushButton* joinMeeting_ = nullptr;
  QPushButton* help_ = nullptr;
  bool tutorialOpen_ = false;
  HostSuggestions* suggestions_ = nullptr;
  bool suggestionsOpen_ = false;
  bool focusPlaced_ = false;
};

}  // namespace tesmo
