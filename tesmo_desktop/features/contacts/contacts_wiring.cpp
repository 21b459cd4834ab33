#include "tesmo_desktop/features/contacts/contacts_wiring.h"

#include <QVBoxLayout>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/contacts/screens/contacts_screen.h"

namespace tesmo {
namespace {

// Holds the page's place and builds the screen when it is first shown: the compact window
// makes all of its pages at start, and the directories and the address book are read only
// once the user opens the page.
class LazyContactsPage : public QWidget {
 public:
  LazyContactsPage(ContactsServices services, bool embedded) : services_(std::move(services)), embedded_(embedded) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (built_) return;
    built_ = true;
    layout()->addWidget(new ContactsScreen(services_, embedded_, this));
  }

 private:
  ContactsServices services_;
  bool embedded_;
  bool built_ = false;
};

}  // namespace

QWidget* buildContactsPage(const AppServices& services, bool embedded) {
  ContactsServices s;
  s.sip = services.sipService;
  s.notificationSettings = services.notificationSettings;
  s.blf = services.blf;
  return new LazyContactsPage(std::move(s), embedded);
}

}  // namespace tesmo
