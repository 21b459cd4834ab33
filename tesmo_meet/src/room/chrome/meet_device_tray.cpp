/*
 * Shows the device choices as pill buttons with menus and reports a pick through a callback. The
 * constructor makes one pill per kind without text or menu entries; setDevices then fills them
 * from the device state and is called again whenever that state or the busy flag changes. The tray
 * does not switch devices or change the checked entry on a pick itself, so a new choice appears
 * with the next setDevices.
 */
#include "tesmo_meet/src/room/chrome/meet_device_tray.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {



}  // namespace

QString meetDeviceKindLabel(MeetDeviceKind kind) {
  switch (kind) {
    case MeetDeviceKind::microphone:
      return meetText("Microphone");
    case MeetDeviceKind::speaker:
      return meetText("Speaker");
    case MeetDeviceKind::camera:
      return meetText("Camera");
  }
  return {};
}

// With nothing chosen no entry is checked. The position handed to displayLabel starts at 1, so the
// second device gets 2, the same number meetDevicePillLabel passes for it.
QList<MeetDeviceItem> meetDeviceItems(MeetDeviceKind kind, const MeetDeviceState& devices) {
  QList<MeetDeviceItem> items;
  const QList<MeetMediaDevice>& list = devices.devicesOf(kind);
  const std::optional<QString>& chosen = devices.selectedIdOf(kind);
  for (int i = 0; i < list.size(); ++i) {
    const MeetMediaDevice& d = list.at(i);
    items.append({MeetDevicePick{kind, d.id}, d.displayLabel(i + 1), chosen && *chosen == d.id});
  }
  return items;
}

QString meetDevicePillLabel(MeetDeviceKind kind, const MeetDeviceState& devices) {
  const QList<MeetMediaDevice>& list = devices.devicesOf(kind);
  // The list is searched for the chosen device's position, which its label needs. A choice that is
  // not in the list falls through to the kind's word.
  if (const auto chosen = devices.selected(kind)) {
    for (int i = 0; i < list.size(); ++i)
      if (list.at(i).id == chosen->id) return chosen->displayLabel(i + 1);
  }
  return meetDeviceKindLabel(kind);
}

MeetDeviceTray::MeetDeviceTray(QList<MeetDeviceKind> kinds, std::function<void(MeetDevicePick)> onSelect, QWidget* parent)
    : QWidget(parent), kinds_(std::move(kinds)), onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("meetDeviceTray"));
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 10, 16, 10);
  row_->setSpacing(10);
  // This stretch and the one after the pills share the spare width, which keeps the content
  // centred.
  row_->addStretch();
  const MeetColors colors = MeetTheme::colors(this);
  for (const MeetDeviceKind kind : kinds_) {
    auto* pill = new QToolButton(this);
    pill->setObjectName(QStringLiteral("meetDevicePill_") + meetDeviceKindName(kind));
    pill->setToolTip(kind == MeetDeviceKind::microphone ? meetText("Switch microphone")
                     : kind == MeetDeviceKind::speaker  ? meetText("Switch speaker")
                                                         : meetText("Switch camera"));
    pill->setAccessibleName(pill->toolTip());
    pill->setPopupMode(QToolButton::InstantPopup);
    pill->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pill->setMaximumWidth(280);
    pill->setFixedHeight(40);
    pill->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(255,255,255,56); border-radius: 20px; "
                                       "padding: 0 16px; color: %1; } QToolButton:disabled { color: %2; }")
                            .arg(meetCss(colors.text), meetCss(colors.textFaint)));
    auto* menu = new QMenu(pill);
    menu->setObjectName(QStringLiteral("meetDeviceMenu_") + meetDeviceKindName(kind));
    pill->setMenu(menu);
    // setDevices reads the kind back from this property, so a pill needs no lookup in kinds_.
    pill->setProperty("meetDeviceKind", int(kind));
    row_->addWidget(pill);
    pills_.append(pill);
  }
  row_->addStretch();
}

void MeetDeviceTray::addChip(QWidget* chip) {
  chip->setParent(this);
  // The last item is the closing stretch. With two pills the row holds four items and the chip
  // goes in at index 3, after the pills and earlier chips.
  row_->insertWidget(row_->count() - 1, chip);
}

void MeetDeviceTray::setDevices(const MeetDeviceState& devices, bool busy) {
  for (QToolButton* pill : std::as_const(pills_)) {
    const auto kind = MeetDeviceKind(pill->property("meetDeviceKind").toInt());
    pill->setVisible(!devices.devicesOf(kind).isEmpty());
    pill->setEnabled(!busy);
    QString label = meetDevicePillLabel(kind, devices);
    // The arrow is added after eliding so that a long name cannot cut it off. Of the 280 px
    // maximum, padding and border leave 246, room for 220 px of name and the arrow.
    pill->setText(pill->fontMetrics().elidedText(label, Qt::ElideRight, 220) + QStringLiteral("  \u25BE"));
    QMenu* menu = pill->menu();
    menu->clear();
    for (const MeetDeviceItem& item : meetDeviceItems(kind, devices)) {
      QAction* action = menu->addAction(item.label);
      action->setCheckable(true);
      action->setChecked(item.chosen);
      if (item.chosen) {
        QFont bold = action->font();
        bold.setWeight(QFont::DemiBold);
        action->setFont(bold);
      }
      // Copied by value, since the item is gone by the time the action fires, and the action
      // itself may be deleted before the queued call runs.
      const MeetDevicePick pick = item.pick;
      // After the menu's own handling: the switch rebuilds this menu (and its entries).
      connect(action, &QAction::triggered, this, [this, pick] {
        QMetaObject::invokeMethod(
            this, [this, pick] { if (onSelect_) onSelect_(pick); }, Qt::QueuedConnection);
      });
    }
  }
}

}  // namespace tesmo::meet
