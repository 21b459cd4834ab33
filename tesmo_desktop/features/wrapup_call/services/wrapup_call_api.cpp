/*
 * Sends the form's two requests to the tenant host as coroutines and turns their outcomes into
 * values the form can use. Both compare the window's account with the stored one and build the
 * address before posting, so a refusal at either step sends nothing. The empty result has opposite
 * meanings: from checkContact it means there is no answer, from save it means success.
 */
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_api.h"

#include <QJsonDocument>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_texts.h"

namespace tesmo {

namespace {
void log(const QString& line) { qDebug().noquote() << platform::logSafe(line); }
// Lets the log show "null" for a field that is absent as well as for one that is null.
QString textOrNull(const QJsonValue& value) {
  return value.isUndefined() || value.isNull() ? QStringLiteral("null") : asText(value);
}
}  // namespace

QString WrapupCallApi::signedInAccount() {
  auto& prefs = platform::Preferences::instance();
  const QString extension = prefs.getString(QStringLiteral("sip_extension")).trimmed();
  const QString domain = prefs.getString(QStringLiteral("sip_domain")).trimmed().toLower();
  if (extension.isEmpty() || domain.isEmpty()) return {};
  return extension + QLatin1Char('@') + domain;
}

// Reads the preferences afresh on each call, so a switch of account after the window opened is
// noticed. `call` serves only to name the method in the log.
bool WrapupCallApi::accountStillSignedIn(const char* call) const {
  if (!account_ || signedInAccount() == *account_) return true;
  log(QStringLiteral("WrapupCallApi.%1: the window's account is no longer signed in — not sent").arg(QLatin1String(call)));
  return false;
}

// The parameters are taken by value and so live in the coroutine's own frame; the caller's strings
// may go away while the request is pending.
QCoro::Task<std::optional<QJsonObject>> WrapupCallApi::checkContact(int type, QString queueExtension, QString phoneNumber) const {
  if (host_.isEmpty() || phoneNumber.isEmpty()) co_return std::nullopt;
  if (!accountStillSignedIn("checkContact")) co_return std::nullopt;
  const auto url = tenantUrl(host_, QStringLiteral("/api/contact"));
  if (!url) {
    log(QStringLiteral("WrapupCallApi.checkContact exception: %1").arg(invalidTenantHostMessage(host_)));
    co_return std::nullopt;
  }
  const FormFields fields = {
      {QStringLiteral("type"), QString::number(type)},
      {QStringLiteral("queue_extension"), queueExtension},
      {QStringLiteral("number_phone_number"), phoneNumber},
  };
  const HttpResponse response = co_await ApiClient::postForm(*url, fields);
  // A transport failure is sorted out first, since the status and body mean something only when an
  // answer arrived.
  if (response.failed()) {
    log(QStringLiteral("WrapupCallApi.checkContact exception: %1").arg(response.error));
    co_return std::nullopt;
  }
  if (response.status != 200) {
    log(QStringLiteral("WrapupCallApi.checkContact failed: HTTP %1").arg(response.status));
    co_return std::nullopt;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
  if (error.error != QJsonParseError::NoError) {
    log(QStringLiteral("WrapupCallApi.checkContact exception: %1").arg(error.errorString()));
    co_return std::nullopt;
  }
  if (!doc.isObject()) {
    log(QStringLiteral("WrapupCallApi.checkContact: not a JSON object"));
    co_return std::nullopt;
  }
  const QJsonObject answer = doc.object();
  const QJsonValue result = answer.value(QStringLiteral("result"));
  // An answer without "result" passes unlogged. Any value other than the string "success" is
  // logged, including a boolean true, but the caller still gets the object and has to judge it.
  if (!result.isUndefined() && !(result.isString() && result.toString() == QLatin1String("success"))) {
    log(QStringLiteral("WrapupCallApi.checkContact result=%1 message=%2")
            .arg(textOrNull(result), textOrNull(answer.value(QStringLiteral("message")))));
  }
  co_return answer;
}

// The checks run from the outside in: account, address, transport, empty body, JSON, and last the
// server's own verdict. Each failure returns the text for its step, taken from the language table
// at that moment.
QCoro::Task<std::optional<QString>> WrapupCallApi::save(WrapupContact contact, bool existingContact, QString queueExtension,
                                                       QString wrapupNote, QString wrapupUuid) const {
  if (!accountStillSignedIn("save")) co_return wrapupTexts().wrapupErrorOtherAccount();
  const auto url = tenantUrl(host_, QStringLiteral("/api/contacts"));
  if (!url) {
    log(QStringLiteral("WrapupCallApi.save exception: %1").arg(invalidTenantHostMessage(host_)));
    co_return wrapupTexts().wrapupErrorInvalidHost();
  }
  const FormFields fields = {
      {QStringLiteral("id"), contact.id},
      {QStringLiteral("contact_type"), existingContact ? QStringLiteral("2") : QStringLiteral("1")},
      {QStringLiteral("company_name"), contact.companyName},
      {QStringLiteral("first_name"), contact.firstName},
      {QStringLiteral("last_name"), contact.lastName},
      {QStringLiteral("email"), contact.email},
      {QStringLiteral("email2"), contact.email2},
      {QStringLiteral("address_1"), contact.address1},
      {QStringLiteral("address_2"), contact.address2},
      {QStringLiteral("phone"), contact.phone},
      {QStringLiteral("phone2"), contact.phone2},
      {QStringLiteral("office_phone"), contact.officePhone},
      {QStringLiteral("whatsapp_phone"), contact.whatsappPhone},
      {QStringLiteral("wrapup_uuid"), wrapupUuid},
      {QStringLiteral("wrapup_note"), wrapupNote},
      {QStringLiteral("queue_extension"), queueExtension},
  };
  const HttpResponse response = co_await ApiClient::postForm(*url, fields);
  if (response.failed()) {
    log(QStringLiteral("WrapupCallApi.save exception: %1").arg(response.error));
    co_return wrapupTexts().wrapupErrorNoConnection();
  }
  // This has to come before the parsing, because an empty body is not valid JSON and would be
  // reported as unreadable. A 204 without a body counts as saved, while a 500 without one gives a
  // message with its status. Whitespace alone counts as empty.
  if (response.body.trimmed().isEmpty()) {
    log(QStringLiteral("WrapupCallApi.save empty response: HTTP %1").arg(response.status));
    if (response.status >= 200 && response.status <= 299) co_return std::nullopt;
    co_return wrapupTexts().wrapupErrorEmptyAnswer(response.status);
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
  if (error.error != QJsonParseError::NoError) {
    log(QStringLiteral("WrapupCallApi.save exception: %1").arg(error.errorString()));
    co_return wrapupTexts().wrapupErrorUnreadableAnswer();
  }
  // The server's own message is shown as it wrote it (as plain text); without one, ours.
  const QString fallback = wrapupTexts().wrapupErrorSaveFailed();
  // Valid JSON that is not an object, such as an array, has no fields to read and gets the general
  // text.
  if (!doc.isObject()) co_return fallback;
  const QJsonObject answer = doc.object();
  const QJsonValue result = answer.value(QStringLiteral("result"));
  // With a body, status and "result" must both agree: a 500 whose "result" is "success" is still
  // treated as a failure.
  if (response.status == 200 && result.isString() && result.toString() == QLatin1String("success")) co_return std::nullopt;
  const QJsonValue message = answer.value(QStringLiteral("message"));
  // An explicit null is treated like an absent message, so the user sees a sentence and not a
  // converted null.
  if (message.isUndefined() || message.isNull()) co_return fallback;
  co_return asText(message);
}

}  // namespace tesmo
