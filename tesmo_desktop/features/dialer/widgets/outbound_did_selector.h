#pragma once
// The caller-ID chip at the top of the dialer: the chosen DID with its country flag (or
// "No caller ID"), and a tap opens the "Calling from" picker. The chip shows the service's
// selection, which changes only once the server accepted a choice.
#include <QPointer>

#include "tesmo_desktop/core/widgets/dropdown_chip.h"

namespace tesmo {

class GlassBottomSheet;
class OutboundDidService;

class OutboundDidSelector : public DropdownChip {
  Q_OBJECT
 public:
  static inline const QString kNoCallerId = QStringLiteral("No caller ID");
  static inline const QString kCallingFrom = QStringLiteral("Calling from");

  explicit OutboundDidSelector(OutboundDidService* service, QWidget* parent = nullptr);

  // The text on the chip now.
  QString label() const;
  // The open picker (none while closed).
  QWidget* picker() const;
  void openPicker();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<OutboundDidService> service_;
  QPointer<GlassBottomSheet> sheet_;
};

// The picker's content: the title and one row per option ("" first); a tap on a row other
// than the selected one asks the service to use it, and every tap closes the picker.
class OutboundDidPicker : public QWidget {
  Q_OBJECT
 public:
  OutboundDidPicker(const QStringList& options, const QString& selected, QWidget* parent = nullptr);

 Q_SIGNALS:
  void picked(const QString& did);
  void closeRequested();
};

}  // namespace tesmo
