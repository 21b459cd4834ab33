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
  // The English texts, for a chip not (yet) under the window's language.
  static inline const QString kNoCallerId = QStringLiteral("No caller ID");
  static inline const QString kCallingFrom = QStringLiteral("Calling from");

  explicit OutboundDidSelector(OutboundDidService* service, QWidget* parent = nullptr);

  // The text on the chip now (the whole number, which the chip may cut; its tooltip shows it).
  QString label() const;
  // The open picker (none while closed).
  QWidget* picker() const;
  void openPicker();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // "No caller ID" and "Calling from" in the window's language.
  QString noCallerIdText() const;
  QString callingFromText() const;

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
  // title: "Calling from"; noCallerId: the text of the empty option; both in the window's language.
  OutboundDidPicker(const QStringList& options, const QString& selected, const QString& title, const QString& noCallerId,
                    QWidget* parent = nullptr);

 Q_SIGNALS:
  void picked(const QString& did);
  void closeRequested();
};

}  // namespace tesmo
