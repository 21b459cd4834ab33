#pragma once
// Whether a number that arrives from a web link must be confirmed before it is dialled.
#include <QObject>

namespace tesmo {

inline constexpr const char* kDialLinkConfirmKey = "dial_link_confirm";

class DialLinkSettingsService : public QObject {
  Q_OBJECT
 public:
  explicit DialLinkSettingsService(QObject* parent = nullptr);

  bool confirmWebLinkDial() const { return confirmWebLinkDial_; }
  // Sets, notifies, then stores; an equal value does nothing.
  void setConfirmWebLinkDial(bool value);

 Q_SIGNALS:
  void changed();

 private:
  void load();
  bool confirmWebLinkDial_ = true;
};

}  // namespace tesmo
