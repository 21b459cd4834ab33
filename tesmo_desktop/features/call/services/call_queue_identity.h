#pragma once
// Who is calling, as the user should see it, and through which contact-centre queue.
//
// The telephony server names the queue of a call in one of three ways: a marker "(9001)" in
// the SIP display name or user part, a queue extension glued to the end of the caller's
// number, or, when neither is there, a row of the queue callboard that the real-time channel
// pushes. Queue extensions are the numbers 9000 to 9999. The functions here are pure: they
// turn what the SIP stack reports about the far end into a CallerIdentity, build the table of
// queue names from the start-up data, pick a queue from callboard rows and format the queue
// chip's label.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>

#include "tesmo_desktop/core/utils/safe_text.h"

namespace tesmo {

struct CallerIdentity {
  QString number;                // the caller's number, without queue marker or glued queue
  QString name;                  // the display name; empty when there is no usable one
  std::optional<QString> queue;  // the queue extension the call came through, as written

  CallerIdentity withQueue(std::optional<QString> q) const { return {number, name, std::move(q)}; }
  QString toString() const;
  bool operator==(const CallerIdentity&) const = default;
};

// Queue extension -> queue name, in the order the start-up data listed the queues.
class QueueNames {
 public:
  void insert(const QString& extension, const QString& name);
  QString value(const QString& extension) const { return names_.value(extension); }
  bool contains(const QString& extension) const { return names_.contains(extension); }
  const QStringList& keys() const { return order_; }
  int size() const { return int(order_.size()); }
  bool isEmpty() const { return order_.isEmpty(); }
  bool operator==(const QueueNames&) const = default;

 private:
  QStringList order_;
  QHash<QString, QString> names_;
};

// True when the text is an integer from 9000 to 9999 (ASCII digits, an optional "+").
bool isQueueExtension(const QString& text);

// The user part of a SIP address or display form ("Alice <sip:201@host>" gives "201").
QString sipUserPart(const QString& uri);

// Percent-decodes a SIP text (UTF-8; "+" stays "+"); text that is not valid percent-encoding
// only has its "%20" turned into spaces. Text without "%" is returned unchanged.
QString decodeSipText(const QString& text);

// Removes every "(digits)" marker and trims the ends (inner spaces stay).
QString stripQueueMarker(const QString& text);

// A number of at least 12 ASCII digits that ends in one of the known queue extensions (the
// first that fits, at least 7 digits left) split into (number, queue); none otherwise.
std::optional<std::pair<QString, QString>> splitGluedQueue(const QString& number, const QStringList& knownQueueExtensions);

// The caller identity of a call from its remote display name and its remote URI (or the URI's
// user part).
CallerIdentity parseCallerIdentity(const std::optional<QString>& displayName, const std::optional<QString>& remoteUri,
                                   const QStringList& knownQueueExtensions = {});

// The queue-name table of the start-up data's "queues" list.
QueueNames queueNamesFromApi(const QVariantList& queues);

// The queue a callboard names for the caller: only when the caller's number is listed in
// exactly one queue of 9000 to 9999.
std::optional<QString> queueFromCallboard(const QString& callerNumber, const QList<QVariantMap>& rows);
// The uuids of the callboard rows of this caller number (rows without one are left out).
QSet<QString> callboardRowsOf(const QString& callerNumber, const QList<QVariantMap>& rows);

// "Sales (9001)" when the table names the queue, else fallback(queue) ("Queue 9001").
QString queueChipLabel(const QString& queue, const QueueNames& names, const std::function<QString(const QString&)>& fallback);

}  // namespace tesmo
