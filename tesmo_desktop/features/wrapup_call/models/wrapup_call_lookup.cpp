/*
 * Turns the contact check's JSON into plain structs and back. Contacts and queue settings are read
 * and written through tables that pair a key with a member, so both directions use the same names.
 * Reading is lenient with single values, which become text, but fails as a whole when either of
 * the two lists has the wrong kind. What toJson writes can be read again by fromJson, which lets a
 * lookup travel between windows as text.
 */
#include "tesmo_desktop/features/wrapup_call/models/wrapup_call_lookup.h"

#include <QJsonArray>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace tesmo {

namespace {

// Key and member of each contact field, in the order they are written.
struct ContactKey {
  // Must be a plain literal that lives as long as the program, since the table stores only the
  // pointer.
  const char* key;
  QString WrapupContact::*field;
};
// A new contact field needs a member and a row here; fromJson and toJson then both handle it.
// Without the row the field stays empty on reading and is absent on writing.
constexpr ContactKey kContactKeys[] = {
    {"id", &WrapupContact::id},
    {"company_name", &WrapupContact::companyName},
    {"first_name", &WrapupContact::firstName},
    {"last_name", &WrapupContact::lastName},
    {"email", &WrapupContact::email},
    {"email2", &WrapupContact::email2},
    {"address_1", &WrapupContact::address1},
    {"address_2", &WrapupContact::address2},
    {"phone", &WrapupContact::phone},
    {"phone2", &WrapupContact::phone2},
    {"office_phone", &WrapupContact::officePhone},
    {"whatsapp_phone", &WrapupContact::whatsappPhone},
};

struct SettingsKey {
  const char* key;
  QString WrapupQueueSettings::*field;
};
// Works like the contact table. The flags stay text, so a value such as "1" is not interpreted
// here.
constexpr SettingsKey kSettingsKeys[] = {
    {"showQueueWrapup", &WrapupQueueSettings::showQueueWrapup},
    {"showQueueContact", &WrapupQueueSettings::showQueueContact},
    {"showQueueScript", &WrapupQueueSettings::showQueueScript},
    {"showQueueLading", &WrapupQueueSettings::showQueueLading},
    {"showQueueLading2", &WrapupQueueSettings::showQueueLading2},
    {"queueScriptContent", &WrapupQueueSettings::queueScriptContent},
};

QString text(const QJsonObject& json, const char* key) { return wrapupText(json.value(QLatin1String(key))); }

// A list member: absent or null reads as empty; any other kind of value is a failed read.
std::optional<QJsonArray> listMember(const QJsonObject& json, const char* key) {
  // Leaving out "wrapupCodes" gives an empty list, whereas "" or {} gives no result, and the
  // caller then rejects the whole answer.
  const QJsonValue value = json.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return QJsonArray();
  if (!value.isArray()) return std::nullopt;
  return value.toArray();
}

}  // namespace

// A string is used as it is and other kinds go through asText. The comparison with "null" is exact
// and comes last, so it covers both paths: "null" becomes empty while "Null" stays.
QString wrapupText(const QJsonValue& value) {
  const QString text = value.isString() ? value.toString() : asText(value);
  return text == QLatin1String("null") ? QString() : text;
}

WrapupContact WrapupContact::fromJson(const QJsonObject& json) {
  WrapupContact contact;
  // k.field is resolved first and then applied to contact, so each row fills the member it names.
  for (const ContactKey& k : kContactKeys) contact.*k.field = text(json, k.key);
  return contact;
}

// The id stays empty, which marks the contact as not yet existing.
WrapupContact WrapupContact::empty(const QString& phoneNumber) {
  WrapupContact contact;
  contact.phone = phoneNumber;
  return contact;
}

QJsonObject WrapupContact::toJson() const {
  QJsonObject json;
  for (const ContactKey& k : kContactKeys) json.insert(QLatin1String(k.key), this->*k.field);
  return json;
}

// The values are matched by position, so their order must follow the member order in WrapupCode:
// id first, then name.
WrapupCode WrapupCode::fromJson(const QJsonObject& json) { return {text(json, "wrapup_uuid"), text(json, "wrapup_note")}; }

QJsonObject WrapupCode::toJson() const {
  return {{QStringLiteral("wrapup_uuid"), wrapupUuid}, {QStringLiteral("wrapup_note"), wrapupNote}};
}

WrapupHistory WrapupHistory::fromJson(const QJsonObject& json) {
  const QJsonValue code = json.value(QStringLiteral("wrapup_code"));
  WrapupHistory history;
  // The fallback depends on the key, not on its text: a missing or null "wrapup_code" takes
  // "wrapup_note", but "wrapup_code": "" stays empty even beside "wrapup_note": "Sale".
  history.wrapupCode = code.isUndefined() || code.isNull() ? text(json, "wrapup_note") : wrapupText(code);
  history.content = text(json, "content");
  history.username = text(json, "username");
  history.extension = text(json, "extension");
  history.insertDate = text(json, "insert_date");
  return history;
}

QJsonObject WrapupHistory::toJson() const {
  // "wrapup_code" is written even when empty, so reading this object again does not take the
  // fallback and gives the same category.
  return {{QStringLiteral("wrapup_code"), wrapupCode},
          {QStringLiteral("content"), content},
          {QStringLiteral("username"), username},
          {QStringLiteral("extension"), extension},
          {QStringLiteral("insert_date"), insertDate}};
}

WrapupQueueSettings WrapupQueueSettings::fromJson(const QJsonObject& json) {
  WrapupQueueSettings settings;
  for (const SettingsKey& k : kSettingsKeys) settings.*k.field = text(json, k.key);
  return settings;
}

QJsonObject WrapupQueueSettings::toJson() const {
  QJsonObject json;
  for (const SettingsKey& k : kSettingsKeys) json.insert(QLatin1String(k.key), this->*k.field);
  return json;
}

std::optional<WrapupCallLookup> WrapupCallLookup::fromJson(const QJsonObject& json) {
  const auto codes = listMember(json, "wrapupCodes");
  const auto notes = listMember(json, "wrapupNotes");
  // Both lists are checked before anything is filled in, so a caller gets a complete lookup or
  // none.
  if (!codes || !notes) return std::nullopt;
  WrapupCallLookup lookup;
  const QJsonValue content = json.value(QStringLiteral("content"));
  // null, a list or {} all leave content unset, meaning an unknown caller. An object with at least
  // one key counts as a contact, even if all its fields read as empty.
  if (content.isObject() && !content.toObject().isEmpty()) lookup.content = WrapupContact::fromJson(content.toObject());
  for (const QJsonValue& value : *codes) {
    if (!value.isObject()) continue;
    WrapupCode code = WrapupCode::fromJson(value.toObject());
    // The id is what gets sent back on saving, so a category without one could not be saved.
    if (!code.wrapupUuid.isEmpty()) lookup.wrapupCodes.append(std::move(code));
  }
  for (const QJsonValue& value : *notes) {
    // Entries that are not objects are skipped, but a note with empty fields is kept, unlike a
    // code without an id.
    if (value.isObject()) lookup.wrapupNotes.append(WrapupHistory::fromJson(value.toObject()));
  }
  // If "settings2" is missing or not an object, toObject gives an empty object and all flags read
  // as empty text.
  lookup.settings2 = WrapupQueueSettings::fromJson(json.value(QStringLiteral("settings2")).toObject());
  return lookup;
}

QJsonObject WrapupCallLookup::toJson() const {
  QJsonArray codes;
  for (const WrapupCode& code : wrapupCodes) codes.append(code.toJson());
  QJsonArray notes;
  for (const WrapupHistory& note : wrapupNotes) notes.append(note.toJson());
  // An absent contact is written as {}, which fromJson reads as absent again. A contact with only
  // empty fields still writes its keys and so remains a contact.
  return {{QStringLiteral("content"), content ? content->toJson() : QJsonObject()},
          {QStringLiteral("wrapupCodes"), codes},
          {QStringLiteral("wrapupNotes"), notes},
          {QStringLiteral("settings2"), settings2.toJson()}};
}

}  // namespace tesmo
