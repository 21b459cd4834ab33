/*
 * Keeps a JSON value as a tree whose objects are vectors of key and value pairs, so members come
 * out in the order they were set. The tree is filled by the constructors, set and append, and read
 * through value and at, which hand back copies. toJson walks the tree itself and leaves only keys
 * and scalars to Qt, while toJsonValue builds Qt's own types and gives up the order. Finding a key
 * is a linear scan.
 */
#include "tesmo_desktop/core/utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tesmo {
namespace {

// A scalar's JSON text with Qt's own escaping and number format.
QByteArray scalarText(const QJsonValue& value) {
  // QJsonDocument takes only an array or an object at its top, so the scalar is wrapped in a
  // one-element array and the two brackets are cut off again: true becomes [true], then true.
  const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

OrderedJson::OrderedJson(const QJsonValue& value) {
  if (value.isObject()) {
    kind_ = Kind::object;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) members_.emplace_back(it.key(), OrderedJson(it.value()));
  } else if (value.isArray()) {
    kind_ = Kind::array;
    for (const QJsonValue& item : value.toArray()) items_.emplace_back(item);
  } else if (!value.isUndefined()) {
    // An undefined value reaches no branch and stays the default null scalar.
    value_ = value;
  }
}

OrderedJson::OrderedJson(const QVariantMap& map) : OrderedJson(QJsonValue(QJsonObject::fromVariantMap(map))) {}

OrderedJson::OrderedJson(std::initializer_list<Member> members) : kind_(Kind::object) {
  // Going through set keeps keys unique: {{"a", 1}, {"b", 2}, {"a", 3}} ends as a = 3, then b = 2.
  for (const Member& member : members) set(member.first, member.second);
}

OrderedJson OrderedJson::array(std::vector<OrderedJson> items) {
  OrderedJson out;
  out.kind_ = Kind::array;
  out.items_ = std::move(items);
  return out;
}

OrderedJson& OrderedJson::set(const QString& key, OrderedJson value) {
  // Whatever a scalar or array held before is dropped here. The new value is a parameter of its
  // own, so setting an object into itself stores a snapshot and makes no cycle.
  if (kind_ != Kind::object) *this = object();
  for (Member& member : members_) {
    if (member.first == key) {
      member.second = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(key, std::move(value));
  return *this;
}

OrderedJson& OrderedJson::append(OrderedJson value) {
  if (kind_ != Kind::array) *this = array();
  items_.push_back(std::move(value));
  return *this;
}

QStringList OrderedJson::keys() const {
  QStringList out;
  for (const Member& member : members_) out << member.first;
  return out;
}

bool OrderedJson::contains(const QString& key) const {
  for (const Member& member : members_) {
    if (member.first == key) return true;
  }
  return false;
}

OrderedJson OrderedJson::value(const QString& key) const {
  for (const Member& member : members_) {
    if (member.first == key) return member.second;
  }
  return {};
}

int OrderedJson::size() const {
  if (kind_ == Kind::object) return int(members_.size());
  if (kind_ == Kind::array) return int(items_.size());
  return 0;
}

OrderedJson OrderedJson::at(int index) const {
  if (kind_ != Kind::array || index < 0 || index >= int(items_.size())) return {};
  return items_[size_t(index)];
}

QJsonValue OrderedJson::toJsonValue() const {
  switch (kind_) {
    case Kind::object: {
      QJsonObject out;
      for (const Member& member : members_) out.insert(member.first, member.second.toJsonValue());
      return out;
    }
    case Kind::array: {
      QJsonArray out;
      for (const OrderedJson& item : items_) out.append(item.toJsonValue());
      return out;
    }
    case Kind::scalar:
      break;
  }
  return value_;
}

// operator== compares this text, so two objects with the same members in a different order are
// unequal.
QByteArray OrderedJson::toJson() const {
  switch (kind_) {
    case Kind::object: {
      QByteArray out("{");
      bool first = true;
      for (const Member& member : members_) {
        if (!first) out += ',';
        first = false;
        // The key takes the same path as a string value, which gives it its quotes and escapes.
        out += scalarText(member.first);
        out += ':';
        out += member.second.toJson();
      }
      out += '}';
      return out;
    }
    case Kind::array: {
      QByteArray out("[");
      bool first = true;
      for (const OrderedJson& item : items_) {
        if (!first) out += ',';
        first = false;
        out += item.toJson();
      }
      out += ']';
      return out;
    }
    case Kind::scalar:
      break;
  }
  return scalarText(value_);
}

}  // namespace tesmo
