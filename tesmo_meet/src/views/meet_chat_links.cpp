#include "tesmo_meet/src/views/meet_chat_links.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

bool meetChatLinkAllowed(const QUrl& link) {
  const QString scheme = link.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return !link.path().isEmpty();
  // Never with a user name or password in it: "https://bank.example@evil.example" reads like one
  // place and logs in to another (team chat refuses them too).
  return scheme == QLatin1String("https") && !link.host().isEmpty() && link.userInfo().isEmpty();
}

QCoro::Task<bool> meetConfirmChatLink(QWidget* parent, QUrl link, QString* refused) {
  if (!meetChatLinkAllowed(link)) {
    if (refused) *refused = meetText("Only secure (https) links can be opened.");
    co_return false;
  }
  if (!parent) co_return false;
  const QString where = link.scheme().toLower() == QLatin1String("mailto") ? link.path() : link.host();
  co_return co_await meetAskInDialog(
      parent, QStringLiteral("meetChatLinkDialog"), meetText("Open external link?"),
      where + QStringLiteral("\n\n") + meetText("Tesmo does not preview or inspect this destination."), meetText("Open"),
      QStringLiteral("meetChatLinkOpen"));
}

QCoro::Task<bool> meetAskInDialog(QWidget* parent, QString name, QString title, QString text, QString confirmLabel,
                                  QString confirmName) {
  if (!parent) co_return false;
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(name);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  // Freed once its answer is read: a dialog deleted on close would be gone before the wait for
  // its answer resumes, and the wait would never end.
  auto* column = new QVBoxLayout(dialog);
  auto* label = new QLabel(text, dialog);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(QString(name).replace(QStringLiteral("Dialog"), QStringLiteral("Text")));
  column->addWidget(label);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(meetText("Cancel"), QDialogButtonBox::RejectRole);
  auto* yes = buttons->addButton(confirmLabel, QDialogButtonBox::AcceptRole);
  yes->setObjectName(confirmName);
  // Only the confirm button confirms; closing the dialog any other way is Cancel.
  auto confirmed = std::make_shared<bool>(false);
  QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, confirmed] {
    *confirmed = true;
    dialog->done(QDialog::Accepted);
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  meetFitDialog(dialog);
  dialog->open();
  co_await meetNextSignal(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *confirmed;
}

}  // namespace tesmo::meet
