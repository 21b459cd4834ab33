/*
 * Keeps the list of caller IDs and the selected one in step with the server and the saved
 * preference. loadFromApiData picks a selection locally, announces it and may send it in the
 * background, while setDid waits for the server before it changes anything. Both send through
 * postSelection and both raise generation_, which lets a reply that arrives late recognise that a
 * newer load or choice has overtaken it.
 */
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"

#include <QVariantMap>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {
namespace {

void logLine(const QString& line) { qDebug().noquote() << platform::logSafe(line); }

}  // namespace

OutboundDidService::OutboundDidService(SipStatusSource* sip, QObject* parent) : QObject(parent), sip_(sip) {}

QStringList OutboundDidService::pickerOptions() const { return QStringList{QString()} + options_; }

QCoro::Task<void> OutboundDidService::loadFromApiData(QVariantList dids, std::optional<QString> serverValue) {
  QStringList options;
  for (const QVariant& item : dids) {
    const QString text = (item.typeId() == QMetaType::QVariantMap ? asText(item.toMap().value(QStringLiteral("did_number")))
                                                                  : asText(item))
                             .trimmed();
    // Blank entries are dropped because empty text already means no caller ID; duplicates keep
    // their first position.
    if (!text.isEmpty() && !options.contains(text)) options << text;
  }
  options_ = options;

  auto& prefs = platform::Preferences::instance();
  const std::optional<QString> saved = prefs.getOptionalString(kSelectionKey);
  // Empty text and no value differ here: empty text is the server's choice of no caller ID, no
  // value means it named nothing.
  const std::optional<QString> server = serverValue ? std::optional<QString>(serverValue->trimmed()) : std::nullopt;
  QString selection;
  if (options.isEmpty()) {
    // Without any DIDs a saved choice has nothing to refer to, so it is removed and the selection
    // stays empty.
    prefs.remove(kSelectionKey);
  } else {
    if (server && server->isEmpty()) {
      selection = QString();
    } else if (server && options.contains(*server)) {
      selection = *server;
    } else if (saved && (saved->isEmpty() || options.contains(*saved))) {
      selection = *saved;
    } else {
      // Reached when neither side gives a usable choice: with 100 and 200 on offer, server 300 and
      // nothing saved, 100 is selected and then sent.
      selection = options.first();
    }
    if (saved != selection) prefs.setString(kSelectionKey, selection);
  }
  selected_ = selection;
  const int generation = ++generation_;
  Q_EMIT changed();
  // A selection the server did not name is sent to it (not awaited: the start-up data goes on).
  if (!options.isEmpty() && server != std::optional<QString>(selection) && sip_ && !sip_->domain().isEmpty()) {
    QCoro::connect(syncLoadedSelection(generation, selection, server), this, [] {});
  }
  co_return;
}

QCoro::Task<void> OutboundDidService::syncLoadedSelection(int generation, QString selection,
                                                          std::optional<QString> serverValue) {
  QPointer<OutboundDidService> self(this);
  const bool accepted = co_await postSelection(selection);
  // After a newer load or setDid, this refusal concerns an outdated selection and must not
  // overwrite the current one.
  if (!self || accepted || generation != generation_) co_return;
  // Refused: show what the server uses (none when it named nothing). The saved choice stays,
  // so the next load offers it again.
  const QString serverChoice = serverValue.value_or(QString());
  logLine(QStringLiteral("OutboundDidService: the server kept its caller ID \"%1\"").arg(serverChoice));
  if (selected_ == serverChoice) co_return;
  selected_ = serverChoice;
  Q_EMIT changed();
}

// Only sends and reports; selected_ and the preference are left to the callers, which treat a
// refusal differently.
QCoro::Task<bool> OutboundDidService::postSelection(QString did) {
  const QString host = sip_ ? sip_->domain() : QString();
  if (host.isEmpty()) co_return false;
  const auto url = tenantUrl(host, QStringLiteral("/api/outbound"));
  if (!url) co_return false;
  const HttpResponse response = co_await ApiClient::postForm(*url, {{QStringLiteral("did"), did}});
  if (response.failed()) {
    logLine(QStringLiteral("OutboundDidService.setDid error: ") + response.error);
    co_return false;
  }
  if (response.status != 200) {
    logLine(QStringLiteral("OutboundDidService.setDid failed: %1").arg(response.status));
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> OutboundDidService::setDid(QString did) {
  QPointer<OutboundDidService> self(this);
  if (!sip_ || sip_->domain().isEmpty()) co_return false;
  // Raised before the request goes out, so a refusal still on its way from the start-up sync
  // cannot undo the user's choice.
  const int generation = ++generation_;
  const bool accepted = co_await postSelection(did);
  if (!self || !accepted) co_return false;
  // A newer start-up load replaced the list meanwhile: its selection stands.
  if (generation != generation_) co_return true;
  selected_ = did;
  platform::Preferences::instance().setString(kSelectionKey, did);
  Q_EMIT changed();
  co_return true;
}

}  // namespace tesmo
