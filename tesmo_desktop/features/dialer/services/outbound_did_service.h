#pragma once
// The outbound caller IDs (DIDs) the user may choose for calls, and the chosen one (empty
// text: no caller ID, the server decides). The choice reaches the server only through
// POST /api/outbound; the selection changes only once the server accepted it.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

class SipStatusSource;

class OutboundDidService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kSelectionKey = QStringLiteral("tesmo_outbound_did");

  // sip: where the tenant host comes from (none: no request is ever made).
  explicit OutboundDidService(SipStatusSource* sip = nullptr, QObject* parent = nullptr);

  // The DIDs, in the server's order.
  const QStringList& dids() const { return options_; }
  // The picker's entries: "" (no caller ID) first, then every DID.
  QStringList pickerOptions() const;
  // The DIDs (kept under this name for the start-up data's readers).
  const QStringList& options() const { return options_; }
  const QString& selected() const { return selected_; }

  // DIDs from the start-up data (texts, or objects with did_number); the selection follows
  // the server's current caller ID, else the saved choice, else the first DID. When the
  // selection is not what the server said it uses, it is sent to the server; if the server
  // refuses it, the selection becomes the server's own choice, so the chip never shows a
  // caller ID the server does not use.
  QCoro::Task<void> loadFromApiData(QVariantList dids, std::optional<QString> serverValue);
  // Asks the server to use did ("" for none); true (and the selection changes) on HTTP 200.
  QCoro::Task<bool> setDid(QString did);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<bool> postSelection(QString did);
  QCoro::Task<void> syncLoadedSelection(int generation, QString selection, std::optional<QString> serverValue);

  QPointer<SipStatusSource> sip_;
  QStringList options_;
  QString selected_;
  int generation_ = 0;
};

}  // namespace tesmo
