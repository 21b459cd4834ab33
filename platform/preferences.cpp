/*
 * Keeps settings in a JSON file through a QSettings custom format. Reads go through typed getters,
 * where the optional form checks the stored type and the plain form adds the fallback. A write or
 * removal is synced to the file before `changed` is emitted, so a listener that reads back finds
 * the new state. One shared object, created on first use, serves the process unless useFile puts
 * another in its place.
 */
#include "platform/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>

namespace platform {
namespace {

// Preferences are kept as one JSON object so that bools and numbers keep their type.
bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
  const QByteArray data = device.readAll();
  // An empty file counts as valid settings without entries; false is left for broken JSON or a top
  // level that is not an object, which QSettings reports as a format error.
  if (data.trimmed().isEmpty()) return true;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonValue v = it.value();
    if (v.isDouble()) {
      const double d = v.toDouble();
      double whole = 0;
      // JSON has a single number type, so whole numbers are turned back into integers: 3 is stored
      // as a qint64 and 3.5 stays a double. Below the limit, doubles still hold whole numbers
      // exactly and the cast cannot overflow.
      if (std::modf(d, &whole) == 0.0 && std::fabs(d) < 9.0e15) {
        map.insert(it.key(), QVariant(static_cast<qint64>(d)));
      } else {
        map.insert(it.key(), QVariant(d));
      }
    } else if (v.isArray()) {
      QStringList list;
      // Items become texts whatever their JSON type, so [1, "a"] is read as "1" and "a".
      for (const QJsonValue& item : v.toArray()) list << item.toVariant().toString();
      map.insert(it.key(), list);
    } else {
      map.insert(it.key(), v.toVariant());
    }
  }
  return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
  QJsonObject object;
  for (auto it = map.begin(); it != map.end(); ++it) {
    // Keys go in flat: a QSettings key such as "a/b" becomes one member of that name, not a nested
    // object.
    object.insert(it.key(), QJsonValue::fromVariant(it.value()));
  }
  return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat() {
  // Registered once per process, because each registration uses up one of the few custom formats
  // QSettings offers.
  static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
  return format;
}

QString defaultFilePath() {
  // The environment variable names the whole file, not a folder, and wins over the standard
  // location.
  const QString fromEnv = qEnvironmentVariable("TESMO_PREFERENCES_FILE");
  if (!fromEnv.isEmpty()) return fromEnv;
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return base + QStringLiteral("/tesmo/preferences.json");
}

std::unique_ptr<Preferences>& globalInstance() {
  static std::unique_ptr<Preferences> prefs;
  return prefs;
}

}  // namespace

Preferences& Preferences::instance() {
  auto& prefs = globalInstance();
  if (!prefs) prefs = std::make_unique<Preferences>(defaultFilePath());
  return *prefs;
}

// Destroys the earlier shared object, so references from instance() and connections to its signal
// end here. Call it before others hold on to them.
void Preferences::useFile(const QString& path) {
  globalInstance() = std::make_unique<Preferences>(path);
}

Preferences::Preferences(const QString& filePath, QObject* parent) : QObject(parent) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  settings_ = std::make_unique<QSettings>(filePath, jsonFormat());
}

QString Preferences::filePath() const { return settings_->fileName(); }

bool Preferences::contains(const QString& key) const { return settings_->contains(key); }

QVariant Preferences::value(const QString& key, const QVariant& fallback) const {
  return settings_->value(key, fallback);
}

QString Preferences::getString(const QString& key, const QString& fallback) const {
  return getOptionalString(key).value_or(fallback);
}

// Numbers and bools are given as text, so a stored 5 reads as "5". A list counts as absent, which
// makes getString return its fallback.
std::optional<QString> Preferences::getOptionalString(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant v = settings_->value(key);
  if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) return std::nullopt;
  return v.toString();
}

bool Preferences::getBool(const QString& key, bool fallback) const {
  return getOptionalBool(key).value_or(fallback);
}

// Strict on type: the text "true" or the number 1 is not taken for a bool.
std::optional<bool> Preferences::getOptionalBool(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant v = settings_->value(key);
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  return std::nullopt;
}

qint64 Preferences::getInt(const QString& key, qint64 fallback) const {
  return getOptionalInt(key).value_or(fallback);
}

// A fractional number such as 2.5 is not rounded but counts as absent.
std::optional<qint64> Preferences::getOptionalInt(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant v = settings_->value(key);
  if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) return v.toLongLong();
  return std::nullopt;
}

double Preferences::getDouble(const QString& key, double fallback) const {
  return getOptionalDouble(key).value_or(fallback);
}

std::optional<double> Preferences::getOptionalDouble(const QString& key) const {
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant v = settings_->value(key);
  // Integers are accepted too, since readJson turns a 2.0 in the file into the integer 2.
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
    return v.toDouble();
  }
  return std::nullopt;
}

// A missing key or a single text gives an empty list. Both list types are checked because readJson
// makes a QStringList while setValue may be given a QVariantList.
QStringList Preferences::getStringList(const QString& key) const {
  const QVariant v = settings_->value(key);
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  if (v.typeId() == QMetaType::QVariantList) return v.toStringList();
  return {};
}

// The signal is emitted even when the new value equals the old one.
void Preferences::setValue(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  settings_->sync();
  Q_EMIT changed(key);
}

void Preferences::remove(const QString& key) {
  // Removing an absent key neither touches the file nor emits a signal.
  if (!settings_->contains(key)) return;
  settings_->remove(key);
  settings_->sync();
  Q_EMIT changed(key);
}

QStringList Preferences::keys() const { return settings_->allKeys(); }

// Drops every key without emitting `changed`, so listeners are not told.
void Preferences::clear() {
  settings_->clear();
  settings_->sync();
}

void Preferences::sync() { settings_->sync(); }

}  // namespace platform
