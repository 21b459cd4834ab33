#pragma once
// The navigation window: the sidebar rail on the left, the centre with one of eleven pages
// (section tabs above the pages that have sub-pages), and the right phone rail that holds the
// dialer or, while a call is open, the call view.
#include <QPointer>

#include "tesmo_desktop/features/home/screens/main_layout_base.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_desktop/features/shell/widgets/phone_frame.h"
#include "tesmo_desktop/features/shell/widgets/section_tabs.h"

class QVBoxLayout;

namespace tesmo {

class ChatService;
class DialerScreen;
class ChatToastOverlay;
class PageSwitcher;
class PhoneFrame;
class SectionTabs;
class SidebarNav;

class MainLayoutV2 : public MainLayoutBase {
  Q_OBJECT
 public:
  explicit MainLayoutV2(const AppServices& services, QWidget* parent = nullptr);
  ~MainLayoutV2() override;

  int currentPage() const { return page_; }
  const NavSectionMemory& sectionMemory() const { return memory_; }
  SidebarNav* sidebar() const { return sidebar_; }
  SectionTabs* sectionTabs() const { return tabs_; }
  PageSwitcher* pageSwitcher() const { return switcher_; }
  // The right rail now on screen (the dialer rail or the call rail).
  PhoneFrame* dialerRail() const { return dialerRail_; }
  PhoneFrame* callRail() const { return callRail_; }
  DialerScreen* dialerScreen() const { return dialer_; }
  // The meetings layer while it is mounted.
  QWidget* meetLayer() const { return meetLayer_; }
  // The chat toasts laid over the whole layout.
  ChatToastOverlay* chatToastOverlay() const { return chatToasts_; }

 public Q_SLOTS:
  // Page switch of the sidebar and the section tabs.
  void onNavTap(int page);

 protected:
  void onKeyAction(KeyBindingAction action) override;
  void placeCallScreen(CallScreen* screen) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setPage(int page);
  void rebuild();
  void rebuildTabs();
  void rebuildMeetLayer();
  void layoutPageArea();
  void markCallLogsRead();
  void setCounts(int missedCalls, int voicemails);
  void wireChat();
  QWidget* buildPage(int page);

  int page_ = NavPage::dashboard;
  int missedCalls_ = 0;
  int voicemails_ = 0;
  NavSectionMemory memory_;
  SidebarNav* sidebar_ = nullptr;
  QVBoxLayout* tabsHolder_ = nullptr;
  QWidget* tabsBox_ = nullptr;
  QPointer<SectionTabs> tabs_;
  QWidget* pageArea_ = nullptr;
  PageSwitcher* switcher_ = nullptr;
  QPointer<QWidget> meetLayer_;
  QWidget* railHolder_ = nullptr;
  PhoneFrame* dialerRail_ = nullptr;
  DialerScreen* dialer_ = nullptr;
  QPointer<PhoneFrame> callRail_;
  ChatToastOverlay* chatToasts_ = nullptr;
  // The root may free its services before the window frees this layout.
  QPointer<ChatService> chat_;
};

}  // namespace tesmo
