#pragma once
// The rule for the links in meeting chat messages, for the room's chat and a finished meeting's
// chat alike: only secure web links (https with a host and no user name or password) and mail
// addresses are opened, each after the user agreed to leave for it.
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tesmo::meet {

bool meetChatLinkAllowed(const QUrl& link);

// Asks over `parent` whether to open the link (the dialog "meetChatLinkDialog", its yes button
// "meetChatLinkOpen"); true only for that button. A link the rule refuses is not asked about:
// false, and `refused` (when given) receives the words to show.
QCoro::Task<bool> meetConfirmChatLink(QWidget* parent, QUrl link, QString* refused = nullptr);

// A modal question over `parent` (object name `name`, its text as plain text named `name` with
// "Dialog" read "Text"): true only when the confirm button (`confirmName`) was pressed; closing
// it any other way is Cancel.
QCoro::Task<bool> meetAskInDialog(QWidget* parent, QString name, QString title, QString text, QString confirmLabel,
                                  QString confirmName);

}  // namespace tesmo::meet
