/*
 * Installs callbacks and signal connections between the chat, the window events and the
 * notifications, and then leaves them to run. Window state flows into the chat as two booleans,
 * clicks and typed replies flow in from notifications, and a reply that fails flows back out as a
 * new notification. An immediate refusal by sendQuickReply and a later quickReplyFailed signal end
 * in the same reporting lambda, which differs only in the function that words the reason. The
 * callbacks hold QPointers, so they do nothing once the chat or notification service they need is
 * gone.
 */
#include "tesmo_desktop/features/chat/chat_wiring.h"

#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

#include "platform/log.h"
#include "tesmo_desktop/features/app_services.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/features/shell/widgets/window_events.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("Chat"));

// Fixed English words for the log, whatever language the user has; quickReplyFailureText gives the
// translated ones. Without a default case, a compiler with switch warnings on can point out an
// outcome that was added but not named here.
QString outcomeName(ChatService::QuickReplyOutcome outcome) {
  switch (outcome) {
    case ChatService::QuickReplyOutcome::sent:
      return QStringLiteral("sent");
    case ChatService::QuickReplyOutcome::unavailable:
      return QStringLiteral("chat unavailable");
    case ChatService::QuickReplyOutcome::empty:
      return QStringLiteral("empty");
    case ChatService::QuickReplyOutcome::tooLong:
      return QStringLiteral("too long");
    case ChatService::QuickReplyOutcome::notListed:
      return QStringLiteral("conversation not listed");
    case ChatService::QuickReplyOutcome::notAssigned:
      return QStringLiteral("not assigned");
    case ChatService::QuickReplyOutcome::channelDown:
      return QStringLiteral("channel down");
  }
  return {};
}

}  // namespace

// Covers the same outcomes as outcomeName, so a new one needs a case in both. An outcome without a
// case would come back empty, which here also stands for a reply that was sent.
QString quickReplyFailureText(ChatService::QuickReplyOutcome outcome, const AppLocalizations& l10n) {
  switch (outcome) {
    case ChatService::QuickReplyOutcome::sent:
      return {};
    case ChatService::QuickReplyOutcome::unavailable:
      return l10n.chatReplyNotSentUnavailable();
    case ChatService::QuickReplyOutcome::empty:
      return l10n.chatReplyNotSentEmpty();
    case ChatService::QuickReplyOutcome::tooLong:
      return l10n.chatReplyNotSentTooLong();
    case ChatService::QuickReplyOutcome::notListed:
      return l10n.chatReplyNotSentUnlisted();
    case ChatService::QuickReplyOutcome::notAssigned:
      return l10n.chatReplyNotSentNotAssigned();
    case ChatService::QuickReplyOutcome::channelDown:
      return l10n.chatReplyNotSentOffline();
  }
  return {};
}

// Each missing service switches off only what depends on it: without window events the
// notification half is still wired, and without notifications the window half is. Call it once per
// set of services, because a second call adds the signal connections again and a failed team reply
// would then be reported twice.
void wireChat(const AppServices& services, WindowEvents* windowEvents) {
  ChatService* chat = services.chat;
  if (!chat) return;
  if (windowEvents) {
    // The current state is copied before connecting, since the signals report only later changes;
    // without this the chat would keep its initial assumption until the window next changed.
    chat->setWindowVisible(windowEvents->chatWindowVisible());
    chat->setWindowFocused(windowEvents->chatWindowFocused());
    QObject::connect(windowEvents, &WindowEvents::chatWindowVisibleChanged, chat, &ChatService::setWindowVisible);
    QObject::connect(windowEvents, &WindowEvents::chatWindowFocusedChanged, chat, &ChatService::setWindowFocused);
  }

  NotificationService* notifications = services.notifications;
  if (!notifications) return;
  // The callbacks are stored in the notification service and may be called after one of these
  // objects is destroyed; a QPointer then reads as null where a plain pointer would dangle.
  QPointer<ChatService> chatRef(chat);
  QPointer<NotificationService> notificationsRef(notifications);
  QPointer<LanguageService> language(services.language);
  // A click on a chat notification: the chat page with that conversation.
  notifications->onChatOpen = [chatRef](const QString& threadId) {
    if (chatRef) QCoro::connect(chatRef->selectThreadById(threadId), chatRef.data(), [] {});
  };
  // The reply typed into a chat notification goes to that conversation; when it cannot, the
  // agent learns it from a notification in place of the one they answered, with their text.
  auto reportNotSent = [notificationsRef, language](const QString& threadId, const QString& text,
                                                    const std::function<QString(const AppLocalizations&)>& reason) {
    if (!notificationsRef) return;
    // The language is looked up for each report, so a change made after wiring takes effect;
    // English serves when there is no language service.
    const std::unique_ptr<AppLocalizations> l10n =
        lookupAppLocalizations(language ? language->locale() : AppLocale::language(QStringLiteral("en")));
    const QString body = reason(*l10n) + QStringLiteral("\n\n") + text;
    QCoro::connect(notificationsRef->showChatNotification(l10n->chatReplyNotSentTitle(), body, threadId), notificationsRef.data(),
                   [] {});
  };
  // The outcome is known as soon as sendQuickReply returns, so a refusal is reported at once. The
  // log gets only the name of the outcome, while the typed text goes back to the agent in the
  // notification.
  notifications->onChatReply = [chatRef, reportNotSent](const QString& threadId, const QString& text) {
    if (!chatRef) return;
    const ChatService::QuickReplyOutcome outcome = chatRef->sendQuickReply(threadId, text);
    if (outcome == ChatService::QuickReplyOutcome::sent) return;
    log(QStringLiteral("a notification reply was not sent: ") + outcomeName(outcome));
    reportNotSent(threadId, text, [outcome](const AppLocalizations& l10n) { return quickReplyFailureText(outcome, l10n); });
  };
  // A team room's reply went out but the server refused it or never confirmed it: reported the
  // same way, whether or not the chat page was ever opened.
  QObject::connect(chat->teamChat(), &TeamChatService::quickReplyFailed, notifications,
                   [reportNotSent](const QString& notificationId, const QString& text, const TeamChatNotice& reason) {
                     log(QStringLiteral("a notification reply to a team room was not delivered"));
                     // The notice is kept as a value and worded only inside reportNotSent, in the
                     // language chosen there.
                     reportNotSent(notificationId, text,
                                   [reason](const AppLocalizations& l10n) { return teamChatNoticeText(l10n, reason); });
                   });
}

}  // namespace tesmo
