/*
 * Turns directory answers and address-book entries into the contact records the views show. A
 * directory page goes through ContactResponse::fromJson, which builds its contacts one by one with
 * ContactModel::fromJson. Scalars of an unexpected JSON type are kept as text, but a list of the
 * wrong shape refuses the whole page. Address-book entries are searched by position, so the
 * entries themselves stay as they were read, and one is converted to a record by
 * fromDeviceContact.
 */
#include "tesmo_desktop/features/contacts/models/contact_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <climits>

namespace tesmo {
namespace {

// The text form of any JSON value: strings as they are, numbers in their shortest decimal
// form (1001, not 1001.0), booleans as true/false, lists and objects as compact JSON.
QString textOf(const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::String:
      return v.toString();
    // Whole numbers below 9.0e15 in size are held exactly by a double, so they can be printed as
    // integers: 1001.0 gives "1001". Other values get 17 significant digits, enough to read the
    // same double back; 37.5 gives "37.5".
    case QJsonValue::Double: {
      const double d = v.toDouble();
      if (d == double(qint64(d)) && qAbs(d) < 9.0e15) return QString::number(qint64(d));
      return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
      return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
      return {};
  }
}

// A missing key and a JSON null both give none, while an empty string stays a set but empty value.
// text() turns both cases into an empty string.
std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  return textOf(v);
}

QString text(const QJsonObject& o, const char* key) { return optionalText(o, key).value_or(QString()); }

}  // namespace

std::optional<ContactModel> ContactModel::fromJson(const QJsonObject& o, QString* error) {
  // The notes are checked for their shape alone: a missing list, [] and [{}] pass, while [1]
  // refuses the contact.
  const QJsonValue notes = o.value(QLatin1String("wrapup_notes"));
  if (!notes.isUndefined() && !notes.isNull()) {
    if (!notes.isArray()) {
      if (error) *error = QStringLiteral("wrapup_notes is not a list");
      return std::nullopt;
    }
    for (const QJsonValue& n : notes.toArray()) {
      if (!n.isObject()) {
        if (error) *error = QStringLiteral("an entry of wrapup_notes is not an object");
        return std::nullopt;
      }
    }
  }
  ContactModel c;
  c.companyname = optionalText(o, "companyname");
  c.firstname = text(o, "firstname");
  c.lastname = text(o, "lastname");
  c.address1 = optionalText(o, "address_1");
  c.address2 = optionalText(o, "address_2");
  c.email = optionalText(o, "email");
  c.phone = text(o, "phone");
  c.phone2 = optionalText(o, "phone2");
  c.officePhone = optionalText(o, "office_phone");
  c.status = optionalText(o, "status");
  c.status2 = optionalText(o, "status2");
  c.image = optionalText(o, "image");
  return c;
}

// The display name is not carried over, so an entry that has nothing else for a name gives an
// empty fullName(). Email and company stay none, not empty text, when the entry lists none.
ContactModel ContactModel::fromDeviceContact(const DeviceContact& entry) {
  ContactModel c;
  c.firstname = entry.givenName;
  c.lastname = entry.familyName;
  c.phone = entry.firstPhone();
  if (!entry.emails.isEmpty()) c.email = entry.emails.first();
  if (!entry.organizations.isEmpty()) c.companyname = entry.organizations.first();
  return c;
}

// The trim removes the joining space when one part is missing: "" and "Lee" give "Lee", and two
// empty parts give an empty string.
QString ContactModel::fullName() const { return (firstname + QLatin1Char(' ') + lastname).trimmed(); }

std::optional<ContactResponse> ContactResponse::fromJson(const QJsonObject& object, QString* error) {
  ContactResponse r;
  const QJsonValue content = object.value(QLatin1String("content"));
  if (!content.isUndefined() && !content.isNull()) {
    if (!content.isArray()) {
      if (error) *error = QStringLiteral("content is not a list");
      return std::nullopt;
    }
    const QJsonArray items = content.toArray();
    r.content.reserve(items.size());
    for (const QJsonValue& item : items) {
      if (!item.isObject()) {
        if (error) *error = QStringLiteral("an entry of content is not an object");
        return std::nullopt;
      }
      // The reason is already in error when a contact is refused, so it is passed on unchanged.
      std::optional<ContactModel> c = ContactModel::fromJson(item.toObject(), error);
      if (!c) return std::nullopt;
      r.content.append(std::move(*c));
    }
  }
  // An integer is taken as it is; anything else by its text, read as a decimal integer.
  const QJsonValue count = object.value(QLatin1String("count"));
  if (count.isDouble()) {
    const double d = count.toDouble();
    // The count is clamped to what an int holds: -3 becomes 0 and 3000000000 becomes INT_MAX. A
    // fraction leaves it at 0.
    if (d == double(qint64(d))) r.count = int(qBound<qint64>(0, qint64(d), qint64(INT_MAX)));
    // A number with a fraction has the text form "37.5", which is no decimal integer.
  } else if (count.isString()) {
    bool ok = false;
    const qint64 n = count.toString().toLongLong(&ok);
    if (ok) r.count = int(qBound<qint64>(0, n, qint64(INT_MAX)));
  }
  return r;
}

QList<int> filterDeviceContacts(const QList<DeviceContact>& entries, const QString& query) {
  QList<int> out;
  out.reserve(entries.size());
  // Handled apart because the test below would leave out an entry that has neither a display name
  // nor a phone.
  if (query.isEmpty()) {
    for (int i = 0; i < entries.size(); ++i) out.append(i);
    return out;
  }
  const QString q = query.toLower();
  for (int i = 0; i < entries.size(); ++i) {
    const DeviceContact& e = entries[i];
    // The phone is compared as written, separators included: "5550" does not find "555-0100", but
    // "555-0" does.
    if ((!e.displayName.isEmpty() && e.displayName.contains(q, Qt::CaseInsensitive)) ||
        (!e.phones.isEmpty() && e.phones.first().contains(q)))
      out.append(i);
  }
  return out;
}

}  // namespace tesmo
