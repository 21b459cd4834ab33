#pragma once
// The tenant's white-label logo (URL kept across restarts, image bytes in memory) and the
// about-page URL, taken from the start-up data.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

class BrandingService : public QObject {
  Q_OBJECT
 public:
  static BrandingService& instance();

  QCoro::Task<void> load();
  QCoro::Task<void> saveFromApiIndex(QVariantMap data);
  QCoro::Task<void> clear();

  std::optional<QString> logoUrl() const;
  std::optional<QByteArray> cachedBytes(const QString& url) const;
  QCoro::Task<std::optional<QByteArray>> fetchBytes(QString url);

 Q_SIGNALS:
  void changed();

 private:
  BrandingService() = default;
  void persist(const std::optional<QString>& about, const std::optional<QString>& logo);

  std::optional<QString> logoUrl_;
  QHash<QString, QByteArray> cache_;
};

}  // namespace tesmo
