#pragma once
// A JSON value whose object members keep the order in which they were set. Requests whose
// receiver reads the members in order (the chat server) are built as these and sent as
// their own text; Qt's QJsonObject would sort the members by name.
//
//   OrderedJson payload{{"type", 7}, {"roomtype", "all"}};
//   payload.set("email", identity.email);
//   socket.emitChatEvent("communicate", payload);
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace tesmo {

class OrderedJson {
 public:
  using Member = std::pair<QString, OrderedJson>;

  OrderedJson() = default;  // null
  OrderedJson(std::nullptr_t) {}
  OrderedJson(bool value) : value_(value) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  OrderedJson(T value) : value_(qint64(value)) {}
  OrderedJson(double value) : value_(value) {}
  OrderedJson(const char* text) : value_(QString::fromUtf8(text)) {}
  OrderedJson(const QString& text) : value_(text) {}
  // A plain JSON value; the members of its objects come in Qt's order (sorted by name).
  OrderedJson(const QJsonValue& value);
  // A map, members sorted by name (callers that do not care about the order).
  OrderedJson(const QVariantMap& map);
  // An object with these members, in this order.
  OrderedJson(std::initializer_list<Member> members);

  static OrderedJson object() { return OrderedJson(std::initializer_list<Member>{}); }
  static OrderedJson array(std::vector<OrderedJson> items = {});

  bool isNull() const { return kind_ == Kind::scalar && value_.isNull(); }
  bool isObject() const { return kind_ == Kind::object; }
  bool isArray() const { return kind_ == Kind::array; }

  // Object: sets a member; one that exists keeps its place, a new one goes last. A value that
  // is not an object becomes an empty object first.
  OrderedJson& set(const QString& key, OrderedJson value);
  // Array: adds an element at the end. A value that is not an array becomes an empty one first.
  OrderedJson& append(OrderedJson value);

  QStringList keys() const;
  bool contains(const QString& key) const;
  // The member's value; null when absent.
  OrderedJson value(const QString& key) const;
  // Members of an object or elements of an array; 0 for anything else.
  int size() const;
  // An element of an array; null when out of range.
  OrderedJson at(int index) const;

  // The same value as plain JSON (objects lose their member order).
  QJsonValue toJsonValue() const;
  // Compact JSON text, members in their order.
  QByteArray toJson() const;

  bool operator==(const OrderedJson& other) const { return toJson() == other.toJson(); }

 private:
  enum class Kind { scalar, object, array };
  Kind kind_ = Kind::scalar;
  QJsonValue value_{QJsonValue::Null};
  std::vector<Member> members_;
  std::vector<OrderedJson> items_;
};

}  // namespace tesmo
