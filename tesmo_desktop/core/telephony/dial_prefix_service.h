#pragma once
// The outbound dial prefix the dialer puts in front of a keyed number, and the user's short
// list of prefixes.
#include <QObject>
#include <QStringList>

namespace tesmo {

class DialPrefixService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxPrefixes = 10;
  static inline const QString kPrefixKey = QStringLiteral("dial_prefix");
  static inline const QString kListKey = QStringLiteral("dial_prefix_list");

  explicit DialPrefixService(QObject* parent = nullptr);

  const QString& prefix() const { return prefix_; }
  QStringList customPrefixes() const { return customPrefixes_; }

  QString apply(const QString& number) const;
  void setPrefix(const QString& prefix);
  bool addCustomPrefix(const QString& prefix);
  void removeCustomPrefix(const QString& prefix);

 Q_SIGNALS:
  void changed();

 private:
  void load();
  void save();

  QString prefix_;
  QStringList customPrefixes_;
};

}  // namespace tesmo
