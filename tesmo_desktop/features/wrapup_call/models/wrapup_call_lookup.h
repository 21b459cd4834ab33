#pragma once
// What the tenant's contact check tells the wrap-up window: the caller's contact record, the
// queue's wrap-up categories, earlier wrap-up notes of the contact and the queue's flags.
// Every reader takes a missing or null value (and the text "null") as empty text, and
// numbers as their text ("42" and 42 read alike).
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tesmo {

// The text of a value as the contact check's readers take it.
QString wrapupText(const QJsonValue& value);

// One contact record of the tenant's contact book.
struct WrapupContact {
  QString id;  // empty for a contact that does not exist yet
  QString companyName;
  QString firstName;
  QString lastName;
  QString email;
  QString email2;
  QString address1;
  QString address2;
  QString phone;
  QString phone2;
  QString officePhone;
  QString whatsappPhone;

  static WrapupContact fromJson(const QJsonObject& json);
  // All fields empty except the primary number.
  static WrapupContact empty(const QString& phoneNumber);
  // The twelve keys, in the order of the fields above.
  QJsonObject toJson() const;
  bool operator==(const WrapupContact&) const = default;
};

// One wrap-up category of a queue.
struct WrapupCode {
  QString wrapupUuid;  // sent back when saving
  QString wrapupNote;  // the display name

  static WrapupCode fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const WrapupCode&) const = default;
};

// One earlier wrap-up note of the contact.
struct WrapupHistory {
  QString wrapupCode;  // "wrapup_code", else "wrapup_note"
  QString content;
  QString username;
  QString extension;
  QString insertDate;  // shown as received

  static WrapupHistory fromJson(const QJsonObject& json);
  // Writes the category under "wrapup_code" (never "wrapup_note").
  QJsonObject toJson() const;
  bool operator==(const WrapupHistory&) const = default;
};

// The queue's wrap-up and landing flags, as the server's texts. They only travel along with
// the window; call landing reads its flags from the raw answer.
struct WrapupQueueSettings {
  QString showQueueWrapup;
  QString showQueueContact;
  QString showQueueScript;
  QString showQueueLading;
  QString showQueueLading2;
  QString queueScriptContent;

  static WrapupQueueSettings fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const WrapupQueueSettings&) const = default;
};

// The contact check's answer as the wrap-up window needs it.
struct WrapupCallLookup {
  std::optional<WrapupContact> content;  // none when the caller is not in the contact book
  QList<WrapupCode> wrapupCodes;         // server order; codes without an id are dropped
  QList<WrapupHistory> wrapupNotes;      // server order
  WrapupQueueSettings settings2;

  // None when "wrapupCodes" or "wrapupNotes" is present and neither a list nor null.
  static std::optional<WrapupCallLookup> fromJson(const QJsonObject& json);
  // "content" (an empty object without a contact), "wrapupCodes", "wrapupNotes", "settings2".
  QJsonObject toJson() const;
  bool operator==(const WrapupCallLookup&) const = default;
};

}  // namespace tesmo
