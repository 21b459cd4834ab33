#pragma once
// The one way into the dialer from outside it: a number to fill in, and whether to dial it
// (with or without asking first). The newest request replaces an older one that no dialer has
// taken yet; exactly one dialer view takes each request (consume answers true only once).
#include <QObject>
#include <QString>
#include <optional>

namespace tesmo {

struct DialerPrefillRequest {
  int id = 0;
  QString number;
  bool autoDial = false;
  bool confirm = true;
  bool operator==(const DialerPrefillRequest&) const = default;
};

class DialerPrefillController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // An empty number is ignored (nobody is told).
  void request(const QString& number, bool autoDial = false, bool confirm = true);
  // Takes the pending request when it has this id; false (nothing changes) otherwise.
  bool consume(int id);
  const std::optional<DialerPrefillRequest>& pending() const { return pending_; }

 Q_SIGNALS:
  void changed();

 private:
  int nextId_ = 1;
  std::optional<DialerPrefillRequest> pending_;
};

}  // namespace tesmo
