#pragma once
// Opens the wrap-up window (the caller's contact, after queue calls with wrap-up) in a
// window engine of its own, and remembers for which calls one was presented so that the
// title bar can offer it again. Call landing reaches it through instance().
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/features/wrapup_call/models/local_contact_request.h"
#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_window_arguments.h"

class QWidget;

namespace tesmo {

class WrapupCallService : public QObject {
  Q_OBJECT
 public:
  // The tenant host of the softphone's account.
  using DomainFn = std::function<QString()>;
  static constexpr int kNoticeMs = 4000;

  // `mainWindow` hosts the notices; `sip` gives the call events. Becomes instance().
  WrapupCallService(QWidget* mainWindow, CallEventSource* sip, QObject* parent = nullptr);
  ~WrapupCallService() override;

  // The instance constructed last, or null (before creation and after dispose).
  static WrapupCallService* instance();

  // By default the softphone's own domain (or the stored SIP domain).
  void setTenantDomain(DomainFn fn) { domain_ = std::move(fn); }

  void initialize();
  void dispose();

  // True when a contact window was presented for this call while it was current.
  bool canShowForCall(const QString& callId) const;
  // Shows again the window recorded for the call; nothing when there is none.
  QCoro::Task<void> showForCall(QString callId);
  // Opens the window for the request, or shows the one already open for the same call (or,
  // where either has no call id, the same number and queue). Completes when the window is
  // shown; false, with nothing stored or opened, when the request's lookup cannot be read.
  QCoro::Task<bool> presentLocalContact(LocalContactRequest request);
  // A short message at the bottom of the main window; nothing without a main window.
  void showNotice(const QString& text);

  // The wrap-up windows that are open now, with the arguments they were opened with.
  static QList<std::pair<QWidget*, WrapupCallWindowArguments>> openWindows();
  // What creates a window from its arguments text (tests make it fail); by default a new
  // engine with the text as its argument, which starts its window.
  using WindowFactory = std::function<bool(const QString& arguments)>;
  void setWindowFactory(WindowFactory factory) { factory_ = std::move(factory); }

 Q_SIGNALS:
  // The set of calls with a wrap-up window changed.
  void changed();

 private:
  void onCallEvent(const CallEvent& event);
  void showWindow(const WrapupCallData& data);
  QString tenantDomain() const;

  QPointer<QWidget> mainWindow_;
  QPointer<CallEventSource> sip_;
  DomainFn domain_;
  QMetaObject::Connection subscription_;
  QString currentCallId_;
  QHash<QString, WrapupCallData> enabledCalls_;
  WindowFactory factory_;
};

}  // namespace tesmo
