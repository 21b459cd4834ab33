#pragma once
// The device tray the controls bar opens above itself from a caret: one pill per device kind
// with a device listed (choose microphone, speaker or camera from its menu), then extra chips.
// The pills are disabled while a device switch runs.
#include <QList>
#include <QWidget>
#include <functional>

#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/rules/meet_devices.h"

class QHBoxLayout;
class QToolButton;

namespace tesmo::meet {

// The menu entries of a device pill: one per listed device of the kind, in list order, the
// chosen one checked; each entry's text is the device's display label (position as fallback).
struct MeetDeviceItem {
  MeetDevicePick pick;
  QString label;
  bool chosen = false;
};
// "Microphone", "Speaker" or "Camera" in the user's language.
QString meetDeviceKindLabel(MeetDeviceKind kind);
QList<MeetDeviceItem> meetDeviceItems(MeetDeviceKind kind, const MeetDeviceState& devices);
// The pill's label: the chosen device's display label, else the kind's word.
QString meetDevicePillLabel(MeetDeviceKind kind, const MeetDeviceState& devices);

class MeetDeviceTray : public QWidget {
  Q_OBJECT
 public:
  MeetDeviceTray(QList<MeetDeviceKind> kinds, std::function<void(MeetDevicePick)> onSelect, QWidget* parent = nullptr);
  void setDevices(const MeetDeviceState& devices, bool busy);
  // Chips after the pills (the bar's background chips, the settings chip).
  void addChip(QWidget* chip);

 private:
  QList<MeetDeviceKind> kinds_;
  std::function<void(MeetDevicePick)> onSelect_;
  QHBoxLayout* row_ = nullptr;
  QList<QToolButton*> pills_;
};

}  // namespace tesmo::meet
