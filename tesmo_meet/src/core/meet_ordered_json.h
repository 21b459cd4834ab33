#pragma once
// Reading JSON objects in the order their members were written. A QJsonObject keeps its keys
// sorted, but the whiteboard's document is ordered (the order of its elements is the order in
// which they are stacked), so documents are read from the answer's text.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace tesmo::meet {

// The members of a JSON object's text in the order written (keys decoded, values parsed); none
// when the text is not one JSON object. A repeated key keeps its first place and its last value
// (as JavaScript reads it).
std::optional<QList<std::pair<QString, QJsonValue>>> meetOrderedObjectMembers(QByteArrayView objectText);

// The text of the value of one member of a JSON object's text (the last one when repeated);
// none when the text is not an object or has no such member.
std::optional<QByteArray> meetObjectMemberText(QByteArrayView objectText, const QString& key);

}  // namespace tesmo::meet
