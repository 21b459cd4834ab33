/*
 * Builds the two presence widgets from the shared services and gives both the same kind of
 * dialling callback. The callbacks hold services through QPointer, so one that runs after its
 * service is destroyed does nothing or gets an empty result.
 */
#include "tesmo_desktop/features/blf/blf_wiring.h"

#include <QPointer>

#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/screens/team_directory_dialog.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/favorites_strip.h"

namespace tesmo {
namespace {

std::function<void(const QString&)> dialer(const AppServices& services) {
  QPointer<SipService> sip(services.sipService);
  return [sip](const QString& extension) {
    if (sip && !extension.isEmpty()) sip->makeCall(extension);
  };
}

}  // namespace

BlfScreen* makeBlfScreen(const AppServices& services, bool compactHeader, QWidget* parent) {
  auto* screen = new BlfScreen(services.blf, dialer(services), compactHeader, parent);
  // Agent-status keys are named by their status code.
  if (AuxCodeService* codes = services.auxCodes) {
    const QPointer<AuxCodeService> ref(codes);
    auto statusName = [ref](const QString& id) {
      if (!ref) return QString();
      for (const AuxCode& code : ref->codes())
        if (code.auxcodeUuid == id) return code.auxcodeStatus;
      // An empty result makes the model keep the key's own display name.
      return QString();
    };
    screen->model()->setStatusNames(statusName);
    BlfGridModel* model = screen->model();
    // Passing the same lambda again makes the model rebuild, which rereads the codes. With the
    // model as context, the connection ends when the model is destroyed.
    QObject::connect(codes, &AuxCodeService::changed, model, [model, statusName] { model->setStatusNames(statusName); });
  }
  return screen;
}

FavoritesStrip* makeFavoritesStrip(const AppServices& services, QWidget* parent) {
  auto call = dialer(services);
  QPointer<BlfService> blf(services.blf);
  QPointer<Softphone> phone(services.sip);
  // The directory opens over the strip's window with the account as it is at that moment.
  auto host = std::make_shared<QPointer<FavoritesStrip>>();
  // The callback is needed to construct the strip it opens over, so it captures a shared slot that
  // is filled just after construction. Until then the slot is null and the callback returns early.
  auto open = [host, blf, call, phone] {
    if (!*host || !blf) return;
    showTeamDirectory(*host, blf, phone ? phone->domain() : QString(), phone ? phone->extension() : QString(),
                      call);
  };
  auto* strip = new FavoritesStrip(services.blf, phone ? phone->domain() : QString(), call, open, parent);
  *host = strip;
  return strip;
}

}  // namespace tesmo
