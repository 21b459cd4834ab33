#include "tesmo_desktop/features/meetings/services/tesmo_meet_invite_share_delegate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace tesmo {

void TesmoMeetInviteShareDelegate::share(const QUrl& uri) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(uri.toString());
}

}  // namespace tesmo
