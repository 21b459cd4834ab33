#pragma once
// The queue scripts of the start-up data: one text per queue extension.
#include <QList>
#include <QObject>
#include <QVariantList>

namespace tesmo {

struct QueueScript {
  QString extension;
  QString content;
};

class ScriptsService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const QList<QueueScript>& scripts() const { return scripts_; }
  // Replaces the scripts with the object items that have both an extension and a content.
  void loadFromApiData(const QVariantList& queueScripts);
  void clear();

 Q_SIGNALS:
  void changed();

 private:
  QList<QueueScript> scripts_;
};

}  // namespace tesmo
