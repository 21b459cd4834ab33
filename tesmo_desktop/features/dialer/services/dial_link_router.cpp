#include "tesmo_desktop/features/dialer/services/dial_link_router.h"

#include <QHostAddress>

#include "platform/log.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("DialLinkRouter"));

// Whether a link's host names the tenant's phone system: names compare without letter case, IP
// addresses as addresses (a link writes an IPv6 address in brackets, the tenant's host is
// stored bare, and one address has several spellings).
bool isTenantHost(const QString& linkHost, const QString& tenantHost) {
  auto bare = [](QString host) {
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    return host;
  };
  const QString a = bare(linkHost);
  const QString b = bare(tenantHost);
  if (a.isEmpty() || b.isEmpty()) return false;
  QHostAddress left, right;
  if (left.setAddress(a) && right.setAddress(b)) return left.isEqual(right);
  return a == b;
}

}  // namespace

DialLinkRouter::DialLinkRouter(DialerPrefillController* prefill, Inputs inputs, QObject* parent)
    : QObject(parent), prefill_(prefill), inputs_(std::move(inputs)), deadline_(inputs_.scheduler) {}

DialLinkRouter::~DialLinkRouter() { dispose(); }

void DialLinkRouter::dispose() {
  disposed_ = true;
  deadline_.stop();
  pending_.reset();
}

void DialLinkRouter::onLink(const DialDeepLink& link) {
  if (disposed_) return;
  log(QStringLiteral("link for %1 (autoDial=%2)").arg(link.number, link.autoDial ? "true" : "false"));
  pending_ = link;
  deadline_.start(inputs_.deadline, [this] { onDeadline(); });
  QCoro::connect(bringForwardThenApply(), this, [] {});
}

QCoro::Task<void> DialLinkRouter::bringForwardThenApply() {
  QPointer<DialLinkRouter> self(this);
  if (inputs_.bringToFront) co_await inputs_.bringToFront();
  if (!self) co_return;
  tryApply();
}

void DialLinkRouter::tryApply() {
  if (disposed_ || !pending_) return;
  if (!inputs_.status || inputs_.status() != AppConnectionStatus::online) return;
  const DialDeepLink link = *pending_;
  pending_.reset();
  deadline_.stop();
  if (link.sipHost) {
    // The link's number is a number on the phone system it names; dialled here it would reach
    // whoever has that number on the tenant's.
    const QString domain = inputs_.sipDomain ? inputs_.sipDomain().trimmed().toLower() : QString();
    if (!isTenantHost(*link.sipHost, domain)) {
      log(QStringLiteral("%1 is a number on %2, not on the tenant's phone system (%3): not dialled")
              .arg(link.number, *link.sipHost, domain));
      if (inputs_.notice) inputs_.notice(DialLinkNotice::otherPhoneSystem, *link.sipHost);
      return;
    }
  }
  const bool inCall = inputs_.inCall && inputs_.inCall();
  // Without the setting the confirmation stays on: a link from any web page must not dial
  // unasked.
  const bool confirm = inputs_.confirm ? inputs_.confirm() : true;
  log(QStringLiteral("online: %1 goes to the dialer").arg(link.number));
  if (prefill_) prefill_->request(link.number, link.autoDial && !inCall, confirm);
  if (link.autoDial && inCall && inputs_.notice) inputs_.notice(DialLinkNotice::readyInDialer, QString());
}

void DialLinkRouter::onDeadline() {
  if (disposed_ || !pending_) return;
  log(QStringLiteral("deadline expired, dropping link"));
  pending_.reset();
  if (inputs_.notice) inputs_.notice(DialLinkNotice::notConnected, QString());
}

}  // namespace tesmo
