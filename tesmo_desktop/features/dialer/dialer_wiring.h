#pragma once
// The dialer's part of the root: the dial-link router between the links the system hands
// over, the softphone's connection status and the dialer's prefill controller.
#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/features/dialer/services/dial_link_router.h"

namespace tesmo {

// Creates the router (owned by owner) and connects it: dial links in, status changes in.
// bringToFront shows the main window; notice tells the user what became of a link.
DialLinkRouter* wireDialLinks(const AppServices& services, std::function<QCoro::Task<void>()> bringToFront,
                              std::function<void(DialLinkNotice, const QString&)> notice, QObject* owner);

}  // namespace tesmo
