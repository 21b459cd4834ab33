#include "tesmo_desktop/features/meetings/services/tesmo_meet_invite_share_delegate.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace tesmo {

bool TesmoMeetInviteShareDelegate::share(const QUrl& uri) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString text = uri.toString();
  clipboard->setText(text);
  // The system may refuse the clipboard (no owner, no display): it then holds something else.
  return clipboard->text() == text;
}

}  // namespace tesmo
