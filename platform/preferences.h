#pragma once
// The key-value preferences store. Keys are used exactly as the services name them
// (snake_case, some dotted such as "tesmo.desktop.installId"). Values keep their type
// across a restart: bool, integer, double, text and lists of text.
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace platform {

class Preferences : public QObject {
  Q_OBJECT
 public:
  // The process-wide store. Its file is <config>/tesmo/preferences.json unless
  // TESMO_PREFERENCES_FILE names another one (tests use a temporary file).
  static Preferences& instance();

  // Points the process-wide store at another file (tests).
  static void useFile(const QString& path);

  explicit Preferences(const QString& filePath, QObject* parent = nullptr);

  bool contains(const QString& key) const;
  QVariant value(const QString& key, const QVariant& fallback = {}) const;
  QString getString(const QString& key, const QString& fallback = {}) const;
  std::optional<QString> getOptionalString(const QString& key) const;
  bool getBool(const QString& key, bool fallback = false) const;
  std::optional<bool> getOptionalBool(const QString& key) const;
  qint64 getInt(const QString& key, qint64 fallback = 0) const;
  std::optional<qint64> getOptionalInt(const QString& key) const;
  double getDouble(const QString& key, double fallback = 0) const;
  std::optional<double> getOptionalDouble(const QString& key) const;
  QStringList getStringList(const QString& key) const;

  void setValue(const QString& key, const QVariant& value);
  void setString(const QString& key, const QString& value) { setValue(key, value); }
  void setBool(const QString& key, bool value) { setValue(key, value); }
  void setInt(const QString& key, qint64 value) { setValue(key, value); }
  void setDouble(const QString& key, double value) { setValue(key, value); }
  void setStringList(const QString& key, const QStringList& value) { setValue(key, value); }
  void remove(const QString& key);
  QStringList keys() const;
  void clear();
  void sync();

  QString filePath() const;

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
