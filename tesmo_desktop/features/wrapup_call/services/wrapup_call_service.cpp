/*
 * Opens wrap-up windows, reusing the one already open for the same caller, and remembers which
 * calls can show theirs again. Call events keep currentCallId_ up to date; presentLocalContact
 * records its data under that id and then shows the window, and the end of the call removes the
 * record. initialize() has to run first, since without the subscription no call becomes current
 * and none is recorded.
 */
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "platform/log.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_window.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_texts.h"

namespace tesmo {

namespace {

const platform::Logger log{QStringLiteral("WrapupCallService")};
// The QPointer turns null by itself if the service is destroyed, so instance() does not return a
// dangling pointer.
QPointer<WrapupCallService>& slot() {
  static QPointer<WrapupCallService> current;
  return current;
}

}  // namespace

WrapupCallService::WrapupCallService(QWidget* mainWindow, CallEventSource* sip, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), sip_(sip) {
  slot() = this;
}

WrapupCallService::~WrapupCallService() { dispose(); }

WrapupCallService* WrapupCallService::instance() { return slot().data(); }

// Dropping the earlier connection first makes a repeated call harmless; otherwise each event would
// be handled twice.
void WrapupCallService::initialize() {
  QObject::disconnect(subscription_);
  if (sip_) subscription_ = connect(sip_, &CallEventSource::callEvent, this, &WrapupCallService::onCallEvent);
  log(QStringLiteral("initialized"));
}

// May run twice, as the destructor calls it again. The slot is cleared only if it still holds this
// object, so an older service going away does not unregister a newer one.
void WrapupCallService::dispose() {
  QObject::disconnect(subscription_);
  subscription_ = {};
  if (slot() == this) slot() = nullptr;
}

// A function that was set wins. Next comes the call source, if it also reports SIP status, and the
// stored preference is used when there is no such source.
QString WrapupCallService::tenantDomain() const {
  if (domain_) return domain_();
  if (auto* status = qobject_cast<SipStatusSource*>(sip_.data())) return status->domain();
  return platform::Preferences::instance().getString(QStringLiteral("sip_domain"));
}

bool WrapupCallService::canShowForCall(const QString& callId) const {
  return !callId.isEmpty() && enabledCalls_.contains(callId);
}

// Nothing is awaited, so the window is shown before the call returns its task.
QCoro::Task<void> WrapupCallService::showForCall(QString callId) {
  if (canShowForCall(callId)) showWindow(enabledCalls_.value(callId));
  co_return;
}

QCoro::Task<bool> WrapupCallService::presentLocalContact(LocalContactRequest request) {
  const std::optional<WrapupCallData> data = WrapupCallData::fromRequest(request, tenantDomain());
  if (!data) {
    log(QStringLiteral("failed to open wrap-up window: the contact lookup could not be read"));
    co_return false;
  }
  // Only the current call is recorded. A lookup that arrives after its call has ended still opens
  // a window, but a record made then could stay behind, as the event that removes it has already
  // passed.
  if (!request.callId.isEmpty() && request.callId == currentCallId_) {
    enabledCalls_.insert(request.callId, *data);
    Q_EMIT changed();
  }
  // Creating a window is synchronous here, so two requests for the same caller can never
  // both find no window and create one each.
  showWindow(*data);
  co_return true;
}

void WrapupCallService::showWindow(const WrapupCallData& data) {
  for (const auto& [window, open] : openWindows()) {
    if (open.servesSameCaller(data)) {
      window->show();
      window->raise();
      window->activateWindow();
      return;
    }
  }
  WrapupCallWindowArguments args;
  // Copies the caller's data into the base part of the arguments; whatever the derived type adds
  // keeps its initial values.
  static_cast<WrapupCallData&>(args) = data;
  const QString text = args.toArguments();
  // The lambda is called on the spot, and only when no factory is set. If no window starts, the
  // engine has no owner and is deleted here; otherwise the window owns it.
  const bool created = factory_ ? factory_(text) : [&text] {
    platform::Engine* engine = platform::Engine::create(WrapupCallWindowArguments::kBusinessId, {text});
    if (startWrapupCallEngine(engine)) return true;
    delete engine;
    return false;
  }();
  if (!created) {
    const QString error = QStringLiteral("the window could not be created");
    log(QStringLiteral("failed to open wrap-up window: ") + error);
    showNotice(wrapupTexts().wrapupErrorOpenWindow());
  }
}

// The arguments are read back from the engines, so there is no separate list of windows to keep in
// step.
QList<std::pair<QWidget*, WrapupCallWindowArguments>> WrapupCallService::openWindows() {
  QList<std::pair<QWidget*, WrapupCallWindowArguments>> windows;
  for (platform::Engine* engine : platform::Engine::all()) {
    auto* window = qobject_cast<QWidget*>(engine->parent());
    if (!window || !window->isVisible()) continue;  // a closed window waits to be deleted
    const auto args = WrapupCallWindowArguments::tryParse(engine->arguments().value(0));
    if (args) windows.append({window, *args});
  }
  return windows;
}

// Any status other than ended or failed makes the call current. If call B rings while A is active,
// B becomes current; when A then ends, B stays current and only A's record goes.
void WrapupCallService::onCallEvent(const CallEvent& event) {
  if (event.callId.isEmpty()) return;
  const bool over = event.status == CallStatus::ended || event.status == CallStatus::failed;
  if (!over) {
    currentCallId_ = event.callId;
    return;
  }
  if (currentCallId_ == event.callId) currentCallId_.clear();
  // remove() returns how many entries it took out, so listeners are told only when a recorded call
  // has gone.
  if (enabledCalls_.remove(event.callId) > 0) Q_EMIT changed();
}

void WrapupCallService::showNotice(const QString& text) {
  QWidget* window = mainWindow_.data();
  if (!window) return;
  // One notice at a time: a newer one replaces the older.
  if (auto* old = window->findChild<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly)) {
    // deleteLater() leaves the old label a child of the window until the event loop runs. Without
    // its name, another notice shown before then cannot find it in place of the newer one.
    old->setObjectName(QString());
    old->deleteLater();
  }
  auto* bar = new QLabel(text, window);
  bar->setObjectName(QStringLiteral("snackBar"));
  // The text is shown literally, even if it contains markup.
  bar->setTextFormat(Qt::PlainText);
  bar->setWordWrap(true);
  bar->setStyleSheet(QStringLiteral("background: #323232; color: white; padding: 10px 16px; border-radius: 6px;"));
  // Leaves 16 pixels on either side: a window 1000 wide gives a bar of 968. The width is fixed
  // before adjustSize(), so that the height fits the wrapped text.
  const int width = qMax(200, window->width() - 32);
  bar->setFixedWidth(width);
  bar->adjustSize();
  bar->move(16, qMax(0, window->height() - bar->height() - 16));
  bar->show();
  bar->raise();
  // The bar is the timer's context, so a notice replaced earlier takes its timer with it.
  QTimer::singleShot(kNoticeMs, bar, &QObject::deleteLater);
}

}  // namespace tesmo
