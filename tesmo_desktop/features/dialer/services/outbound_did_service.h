#pragma once
// The outbound caller IDs the user may choose for calls, and the chosen one (empty text:
// no caller ID is set).
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

class OutboundDidService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kSelectionKey = QStringLiteral("tesmo_outbound_did");

  using QObject::QObject;

  const QStringList& options() const { return options_; }
  const QString& selected() const { return selected_; }

  // Options from the start-up data (texts, or objects with did_number); the selection
  // follows the server's current caller ID, else the saved choice, else the first option.
  QCoro::Task<void> loadFromApiData(QVariantList dids, std::optional<QString> serverValue);

 Q_SIGNALS:
  void changed();

 private:
  QStringList options_;
  QString selected_;
};

}  // namespace tesmo
