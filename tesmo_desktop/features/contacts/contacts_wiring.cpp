#include "tesmo_desktop/features/contacts/contacts_wiring.h"

#include <QVBoxLayout>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/contacts/screens/contacts_screen.h"
#include "tesmo_desktop/features/contacts/services/device_address_book_service.h"

namespace tesmo {
namespace {

// Holds the page's place and builds the screen when it is first shown: the compact window
// makes all of its pages at start, and the directories and the address book are read only
// once the user opens the page.
class LazyContactsPage : public QWidget {
 public:
  LazyContactsPage(ContactsServices services, bool embedded, DeviceAddressBookService* deviceBook)
      : services_(std::move(services)), embedded_(embedded), deviceBook_(deviceBook) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (built_) return;
    built_ = true;
    auto* screen = new ContactsScreen(services_, embedded_, this);
    layout()->addWidget(screen);
    // Contacts added, changed or removed in the address book show at once (from what the
    // service holds; a closed book is not opened again for it).
    if (deviceBook_) {
      QPointer<DeviceContactsView> view(screen->deviceView());
      QPointer<DeviceAddressBookService> book(deviceBook_);
      connect(book, &DeviceAddressBookService::changed, view, [view, book] {
        if (view && book && book->isOpen()) view->load();
      });
    }
  }

 private:
  ContactsServices services_;
  bool embedded_;
  QPointer<DeviceAddressBookService> deviceBook_;
  bool built_ = false;
};

QCoro::Task<DeviceAddressBookResult> entriesOf(QPointer<DeviceAddressBookService> book) {
  if (!book) co_return DeviceAddressBookResult{false, {}, QStringLiteral("closed")};
  co_return co_await book->entries();
}

}  // namespace

QWidget* buildContactsPage(const AppServices& services, bool embedded) {
  ContactsServices s;
  s.sip = services.sipService;
  s.notificationSettings = services.notificationSettings;
  s.blf = services.blf;
  // The computer's address book as the program keeps it open.
  if (QPointer<DeviceAddressBookService> book = services.deviceAddressBook) {
    s.deviceLoader = [book] { return entriesOf(book); };
  }
  return new LazyContactsPage(std::move(s), embedded, services.deviceAddressBook);
}

}  // namespace tesmo
