/*
 * Decides when the phone-link question may appear over a window and carries its answer to the
 * protocol handler service. maybePrompt asks the service asynchronously and passes on to
 * showPrompt, which builds the dialog or, while a meeting or another modal is in the way, leaves a
 * signal connection behind and returns. Those connections lead back into showPrompt from its
 * start, so the conditions are checked anew on each attempt. The host and the services travel
 * through the lambdas as QPointers, which turn null when their object is destroyed.
 */
#include "tesmo_desktop/features/settings/widgets/tel_handler_prompt.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/settings/widgets/default_calling_app_tile.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"

namespace tesmo {

GlassAlertDialog* TelHandlerPrompt::openPrompt(QWidget* window) {
  if (!window) return nullptr;
  // The visibility test leaves out an alert that is still a child of the window but no longer on
  // show, as one awaiting deleteLater can be.
  for (auto* alert : window->findChildren<GlassAlertDialog*>(QStringLiteral("telHandlerPrompt"))) {
    if (alert->isVisible()) return alert;
  }
  return nullptr;
}

namespace {

// A page over the layout the question belongs to (a meeting's join page), or a meeting running.
bool meetingInTheWay(QWidget* host, MeetService* meet) {
  if (meet && meet->meetingLive()) return true;
  Navigator* navigator = RootFrame::navigator();
  QWidget* top = navigator ? navigator->top() : nullptr;
  // The top page is in the way only if it shares the host's window and is neither the host nor an
  // ancestor of it: a host inside the top page is itself on show.
  return top && host && top != host && !top->isAncestorOf(host) && top->window() == host->window();
}

}  // namespace

void TelHandlerPrompt::maybePrompt(QWidget* host, ProtocolHandlerService* service, MeetService* meet) {
  if (!host || !service) return;
  QPointer<QWidget> view(host);
  QPointer<ProtocolHandlerService> handler(service);
  QPointer<MeetService> meeting(meet);
  QCoro::connect(service->shouldPrompt(), host, [view, handler, meeting](bool ask) {
    if (ask && view && handler) showPrompt(view, handler, meeting);
  });
}

void TelHandlerPrompt::showPrompt(QWidget* host, ProtocolHandlerService* service, QPointer<MeetService> meet) {
  QPointer<QWidget> view(host);
  QPointer<ProtocolHandlerService> handler(service);
  // A meeting's page or room is not covered: the question comes once it is gone.
  if (meetingInTheWay(view, meet)) {
    // The handles are shared because the lambda has to capture them before the connections exist.
    // Whichever signal first finds the way clear disconnects both, so one wait leads to one retry.
    auto retry = std::make_shared<QMetaObject::Connection>();
    auto retryLive = std::make_shared<QMetaObject::Connection>();
    auto again = [view, handler, meet, retry, retryLive] {
      if (!view || !handler || meetingInTheWay(view, meet)) return;
      QObject::disconnect(*retry);
      QObject::disconnect(*retryLive);
      // The retry runs from the event loop, after the signal's other receivers are done.
      // openPrompt is asked again because another attempt may have opened the question meanwhile.
      QTimer::singleShot(0, view.data(), [view, handler, meet] {
        if (view && handler && !openPrompt(view->window())) showPrompt(view, handler, meet);
      });
    };
    if (Navigator* navigator = RootFrame::navigator())
      *retry = QObject::connect(navigator, &QStackedWidget::currentChanged, view.data(), again);
    if (meet) *retryLive = QObject::connect(meet.data(), &MeetService::meetingLiveChanged, view.data(), again);
    return;
  }
  // A question already open over the window (a phone link's "Call …?") is answered first: this
  // one waits until it is answered, so that the key meant for that question never answers this one.
  if (GlassModal* open = GlassModal::openIn(view->window())) {
    // One finished modal gives one new attempt, which waits again if a meeting or a further modal
    // has come up by then.
    QObject::connect(open, &GlassModal::finished, view.data(), [view, handler, meet] {
      if (!view || !handler) return;
      QTimer::singleShot(0, view.data(), [view, handler, meet] {
        if (view && handler && !openPrompt(view->window())) showPrompt(view, handler, meet);
      });
    }, Qt::SingleShotConnection);
    return;
  }
  {
    // Without a localisation scope there are no texts, so the question is dropped without being
    // marked as shown.
    const AppLocalizationsScope* scope = AppLocalizationsScope::find(view);
    if (!scope) return;
    const AppLocalizations& l = scope->table();
    auto* decline = new QPushButton(l.telHandlerPromptDecline());
    decline->setObjectName(QStringLiteral("telHandlerDecline"));
    decline->setMinimumSize(88, 48);
    decline->setFlat(true);
    auto* accept = settingsFilledButton(QString(), l.telHandlerPromptAccept(), AppColors::brand());
    accept->setObjectName(QStringLiteral("telHandlerAccept"));
    accept->setMinimumSize(88, 48);
    auto* alert = new GlassAlertDialog(view->window(), l.telHandlerPromptTitle(), l.telHandlerPromptBody(),
                                       {decline, accept}, 420);
    alert->setObjectName(QStringLiteral("telHandlerPrompt"));
    QObject::connect(decline, &QPushButton::clicked, alert, &GlassModal::reject);
    QObject::connect(accept, &QPushButton::clicked, alert, &GlassModal::accept);
    // The connection is kept so that stepAside can cut it before rejecting the alert. Otherwise
    // that reject would count as an answer and mark the question as shown.
    const QMetaObject::Connection answered = QObject::connect(alert, &GlassModal::finished, alert, [alert, view, handler](int result) {
      alert->deleteLater();
      if (!handler) return;
      // Whatever the answer, the question is not asked again.
      handler->markPromptShown();
      if (result != GlassModal::Accepted || !view) return;
      QCoro::connect(handler->claim(), view.data(), [view](ClaimResult claimed) {
        if (!view) return;
        const AppLocalizationsScope* scope = AppLocalizationsScope::find(view);
        SnackBarHost* host = RootFrame::snackBar();
        if (!scope || !host) return;
        const auto [text, ms] = DefaultCallingAppTile::messageFor(claimed, scope->table());
        host->show(text, ms);
      });
    });
    // A meeting's page or room that comes up while the question is open is not covered: the
    // question goes (unanswered) and comes again once the meeting is gone.
    auto aside = std::make_shared<bool>(false);
    auto stepAside = [alert, view, handler, meet, aside, answered] {
      // Both connections below share this flag. The alert lives on until deleteLater runs, so a
      // second signal could still reach it and start a second wait.
      if (*aside || !view || !handler || !meetingInTheWay(view, meet)) return;
      *aside = true;
      QObject::disconnect(answered);
      alert->reject();
      alert->deleteLater();
      // The meeting is still in the way here, so this call only sets up the wait for its end.
      showPrompt(view, handler, meet);
    };
    if (Navigator* navigator = RootFrame::navigator())
      QObject::connect(navigator, &QStackedWidget::currentChanged, alert, stepAside);
    if (meet) QObject::connect(meet.data(), &MeetService::meetingLiveChanged, alert, stepAside);
    alert->open();
    accept->setFocus();
  }
}

}  // namespace tesmo
