#pragma once
// The contacts page of both layouts: a header with the title or the search field, three tabs
// (Team, Company, Device) over three lists that all load when the page opens, and the contact
// details panel: beside the list on a wide page, as a bottom sheet over it on a narrow one.
// Every call placed from the page goes through SipService::makeCall.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/contacts/models/contact_model.h"
#include "tesmo_desktop/features/contacts/screens/contact_views.h"
#include "tesmo_desktop/features/contacts/services/contacts_service.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace tesmo {

class BlfService;
class ContactDetailsPanel;
class GlassSearchField;
class NotificationSettingsService;
class SipService;

struct ContactsServices {
  QPointer<SipService> sip;
  QPointer<NotificationSettingsService> notificationSettings;
  QPointer<BlfService> blf;
  // Timers of the search pause and the sheet (tests: a manual one).
  socketio::Scheduler* scheduler = nullptr;
  // Reads the computer's address book (none: Evolution Data Server on the session bus).
  DeviceContactsView::Loader deviceLoader;
};

// The row of three tabs; the selected one's label in the brand colour.
class ContactsTabBar : public QWidget {
  Q_OBJECT
 public:
  explicit ContactsTabBar(QWidget* parent = nullptr);
  void setLabels(const QStringList& labels);
  int currentIndex() const { return current_; }
  void setCurrentIndex(int index);
  QRect tabRect(int index) const;

 Q_SIGNALS:
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QStringList labels_;
  int current_ = 0;
};

class ContactsScreen : public QWidget {
  Q_OBJECT
 public:
  enum Tab { team = 0, company = 1, device = 2 };
  // Wide from this width on: the panel stands beside the list.
  static constexpr int kWideFrom = 700;
  static constexpr int kPanelWidth = 350;
  static constexpr int kAnimationMs = 300;
  // A released sheet closes beyond this drag or above this downward speed.
  static constexpr double kCloseDrag = 150;
  static constexpr double kCloseSpeed = 500;
  static constexpr int kSheetTop = 80;

  ContactsScreen(ContactsServices services, bool embedded, QWidget* parent = nullptr);
  ~ContactsScreen() override;

  // Parts, for the layouts and tests.
  ContactsTabBar* tabBar() const { return tabs_; }
  QToolButton* searchButton() const { return searchButton_; }
  GlassSearchField* searchField() const { return search_; }
  QLabel* titleLabel() const { return title_; }
  DirectoryContactsView* teamView() const { return team_; }
  DirectoryContactsView* companyView() const { return company_; }
  DeviceContactsView* deviceView() const { return device_; }
  ContactDetailsPanel* detailsPanel() const;
  QWidget* scrim() const { return scrim_; }
  const ContactsService& contactsService() const { return service_; }

  bool searchOpen() const { return searchOpen_; }
  QString query() const { return query_; }
  int currentTab() const;
  std::array<int, 3> resultCounts() const { return counts_; }
  const std::optional<ContactModel>& selected() const { return selected_; }
  bool selectedFromTeam() const { return fromTeam_; }
  bool isWide() const { return width() >= kWideFrom; }
  double sheetOffset() const { return drag_; }
  // Where the sheet's top edge rests once it has moved (narrow layout).
  int sheetTop() const;

  void openSearch();
  void closeSearch();
  // The one call path of the page.
  void callContact(const QString& number);
  void selectContact(const ContactModel& contact, bool fromTeam);
  // Sheet gestures (the mouse handling uses them): a vertical drag by dy pixels, and the
  // release with the downward speed in pixels per second.
  void dragSheetBy(double dy);
  void releaseSheet(double downwardSpeed);
  // Slides the sheet out and clears the selection when it is gone.
  void dismissSheet();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTexts();
  void onSearchChanged(const QString& text);
  void onResultsUpdate(int tab, int count);
  void rebuildPanel();
  void placePanel(bool animate);
  void showNoNumber(bool team);

  ContactsServices services_;
  bool embedded_;
  ContactsService service_;
  socketio::OneShotTimer clearSelection_;
  bool searchOpen_ = false;
  QString query_;
  std::array<int, 3> counts_{0, 0, 0};
  std::optional<ContactModel> selected_;
  bool fromTeam_ = false;
  double drag_ = 0;
  bool closing_ = false;

  QStackedWidget* headerStack_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  GlassSearchField* search_ = nullptr;
  ContactsTabBar* tabs_ = nullptr;
  QWidget* body_ = nullptr;
  QStackedWidget* views_ = nullptr;
  DirectoryContactsView* team_ = nullptr;
  DirectoryContactsView* company_ = nullptr;
  DeviceContactsView* device_ = nullptr;
  QWidget* panelColumn_ = nullptr;
  QPointer<ContactDetailsPanel> panel_;
  QWidget* scrim_ = nullptr;
  QVariantAnimation columnAnimation_;
  QVariantAnimation sheetAnimation_;
  // Drag tracking of the sheet.
  bool dragging_ = false;
  QPointF dragLast_;
  qint64 dragLastMs_ = 0;
  double dragSpeed_ = 0;
};

}  // namespace tesmo
