#pragma once
// The compact, dialer-only window: the dialer (or the logo), with call logs, voicemails and
// contacts brought forward by key actions, the settings page opened from the title bar's
// "more" sheet, and the call view laid over it while a call is open.
#include <QPointer>

#include "tesmo_desktop/features/home/screens/main_layout_base.h"

class QStackedWidget;

namespace tesmo {

class DialerScreen;

class MainLayout : public MainLayoutBase {
  Q_OBJECT
 public:
  enum Page { callLogs = 0, voicemails = 1, dialer = 2, contacts = 3, settings = 4 };

  explicit MainLayout(const AppServices& services, QWidget* parent = nullptr);

  int currentPage() const { return page_; }
  bool dialerShown() const { return dialerShown_; }
  QWidget* pageWidget(int page) const;
  // The view on page 2 now (the dialer or the logo).
  QWidget* dialerOrLogo() const;
  QWidget* callOverlay() const { return overlay_; }
  DialerScreen* dialerScreen() const { return dialer_; }
  // The settings page (made when first shown), with a way back to the dialer at its top.
  void showSettings();
  QWidget* settingsPage() const { return settingsPage_; }

 protected:
  void onKeyAction(KeyBindingAction action) override;
  void placeCallScreen(CallScreen* screen) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPage(int page, bool dialerShown);
  void updateDialerActive();

  int page_ = dialer;
  bool dialerShown_ = true;
  QStackedWidget* pages_ = nullptr;
  QStackedWidget* dialerStack_ = nullptr;
  DialerScreen* dialer_ = nullptr;
  QWidget* logo_ = nullptr;
  QWidget* settingsPage_ = nullptr;
  QPointer<QWidget> overlay_;
};

}  // namespace tesmo
