#pragma once
// What the compact and the navigation layout share: the banner place at the top, the
// start-up data load (after the first frame and on every refresh pulse), the call-screen slot
// fed by the softphone's call events, and the key actions.
#include <QPointer>
#include <QWidget>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/desktop/key_binding.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/widgets/call_screen_slot.h"
#include "tesmo_desktop/features/home/services/startup_data_loader.h"

class QVBoxLayout;

namespace tesmo {

class CallScreen;
class CurrentCallTracker;
class SipService;

class MainLayoutBase : public QWidget {
  Q_OBJECT
 public:
  const AppServices& services() const { return services_; }
  StartupDataLoader* loader() const { return loader_; }
  const CallScreenSlot& callScreenSlot() const { return slot_; }
  CurrentCallTracker* calls() const { return calls_; }
  // SipService when the softphone is one (its unread counts and call-log marking).
  SipService* sipService() const;
  // The call view while one is open.
  CallScreen* callScreen() const { return callScreen_; }

  // The place for the layout banners, above the content; the widget takes the whole place
  // (none clears it). The layout owns the widget.
  void setBannerWidget(QWidget* banner);
  QWidget* bannerWidget() const { return banner_; }
  QVBoxLayout* bannerSlot() const { return bannerSlot_; }

 protected:
  MainLayoutBase(const AppServices& services, StartupDataLoader::Layout layout, QWidget* parent);

  void showEvent(QShowEvent* event) override;
  // Builds the banner place into a column (called once by the layout).
  void addBannerSlot(QVBoxLayout* column);

  virtual void onKeyAction(KeyBindingAction action) = 0;
  // The slot's open event changed (opened, reopened or closed): show or drop the call view.
  virtual void placeCallScreen(CallScreen* screen) = 0;

  void rebuildCallScreen();

 private:
  void onCallEvent(const CallEvent& event);
  void onCallScreenClosed();

  AppServices services_;
  StartupDataLoader* loader_ = nullptr;
  CurrentCallTracker* calls_ = nullptr;
  CallScreenSlot slot_;
  QPointer<CallScreen> callScreen_;
  QVBoxLayout* bannerSlot_ = nullptr;
  QPointer<QWidget> banner_;
  bool firstFrameDone_ = false;
};

}  // namespace tesmo
