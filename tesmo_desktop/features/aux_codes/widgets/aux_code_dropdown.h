#pragma once
// The agent's status pill in the dialer's header row: the overall status code (or, for a user
// in no queue, the call profile) with its colour. A tap opens the panel in which the agent sets
// the overall code, each queue's code, or sees the call profiles; a code is chosen in the
// "Set Status" sheet over the panel. The picker keeps no state: it rebuilds from the services.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_desktop/core/widgets/dropdown_chip.h"
#include "tesmo_desktop/features/aux_codes/models/aux_code.h"

namespace tesmo {

class AuxCodeService;
class CallProfileService;
class GlassBottomSheet;

// The colour of a status code name: green "available", orange "busy", amber "away"/"break",
// blue-grey otherwise.
QColor auxStatusColor(const QString& name);

class AuxCodeDropdown : public DropdownChip {
  Q_OBJECT
 public:
  AuxCodeDropdown(AuxCodeService* codes, CallProfileService* profiles, QWidget* parent = nullptr);

  // Queue mode: the agent belongs to at least one queue.
  bool queueMode() const;
  QString label() const;
  QColor dotColor() const;
  // The open panel (none while closed).
  QWidget* panel() const;
  void openPanel();

  // As wide as the whole name (up to a limit); where the row has less room the name is cut with
  // "…" and the whole name leads the tooltip.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The name as drawn at the pill's present width.
  QString shownLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void updateTip();
  QString hint_;

  QPointer<AuxCodeService> codes_;
  QPointer<CallProfileService> profiles_;
  QPointer<GlassBottomSheet> panelSheet_;
};

// The panel's content: the title with the overall code's chip, then one row per queue (or per
// call profile). Rebuilds on every change of the services.
class AuxCodePanel : public QWidget {
  Q_OBJECT
 public:
  AuxCodePanel(AuxCodeService* codes, CallProfileService* profiles, QWidget* parent = nullptr);
  // Opens the "Set Status" sheet for the overall code (queue "0") or a queue.
  void openStatusSheet(const QString& queueExtension);
  QWidget* statusSheet() const;

 Q_SIGNALS:
  // A call profile was picked: the panel closes.
  void closeRequested();

 private:
  void rebuild();

  QPointer<AuxCodeService> codes_;
  QPointer<CallProfileService> profiles_;
  QWidget* body_ = nullptr;
  QPointer<GlassBottomSheet> statusSheet_;
};

// The "Set Status" sheet's content: one row per code, the current one checked. A tap runs
// choose with the code (not awaited) and closes the sheet.
class AuxStatusSheet : public QWidget {
  Q_OBJECT
 public:
  AuxStatusSheet(const QList<AuxCode>& codes, const std::optional<AuxCode>& current,
                 std::function<void(const AuxCode&)> choose, QWidget* parent = nullptr);

 Q_SIGNALS:
  void chosen();
};

}  // namespace tesmo
