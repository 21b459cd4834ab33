/*
 * Equips the meeting service with the desktop's stores, its invite sharing and its
 * background-effects backend, and does nothing when there is no meeting service. The stores are
 * handed over as shared pointers, while the backend is made on demand by a factory.
 */
#include "tesmo_desktop/features/meetings/meetings_wiring.h"

#include <QPointer>

#include "platform/method_channel.h"
#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/meetings/services/meet_text_translator.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_background_backend.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_custom_background_store.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_display_preferences_store.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_invite_share_delegate.h"

namespace tesmo {

void wireMeetings(AppServices& services, platform::Engine* engine) {
  if (!services.meet) return;
  // The meetings package's texts in the language the user chose, for as long as the language
  // service lives.
  if (services.language) new MeetTextTranslator(services.language, services.language);
  MeetService* meet = services.meet;
  meet->setCustomBackgroundStore(std::make_shared<TesmoMeetCustomBackgroundStore>());
  meet->setDisplayPreferences(std::make_shared<TesmoMeetDisplayPreferencesStore>());
  meet->setInviteShare(std::make_shared<TesmoMeetInviteShareDelegate>());
  // The factory may run long after this function, so it holds a guarded pointer: once the engine
  // is destroyed, the backend gets null instead of a dangling address.
  QPointer<platform::Engine> main(engine);
  meet->setBackgroundBackendFactory(
      [main]() -> std::shared_ptr<meet::MeetBackgroundBackend> { return std::make_shared<TesmoMeetBackgroundBackend>(main.data()); });
  // Comes after the factory is set, since the backend is made through it.
  meet->installBackgroundBackend();
}

}  // namespace tesmo
