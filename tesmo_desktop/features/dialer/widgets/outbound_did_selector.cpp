/*
 * Puts the outgoing caller ID on a chip and lets the user change it in a bottom sheet. The chip
 * keeps no copy of the choice: label and paintEvent ask the service again at each call, and the
 * service's changed signal refreshes tooltip and painting. openPicker hands the service's options
 * to a new OutboundDidPicker, whose rows answer a tap with closeRequested and then picked. The
 * first signal closes the sheet and the second goes to the service, so a choice reaches the chip
 * through the service rather than from the picker. An empty string stands for "no caller ID"
 * throughout.
 */
#include "tesmo_desktop/features/dialer/widgets/outbound_did_selector.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/dropdown_chip.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_font.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/dialer/widgets/did_flag.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// A constant, not an AppColors look-up, so the selected row's text and check mark keep this colour
// in both themes.
const QColor kBrand = QColor::fromRgba(0xFF359DD9);

// One option of the picker: flag, number (or "No caller ID"), a check mark on the selected one.
class PickerRow : public QAbstractButton {
 public:
  // did_ keeps the raw option, empty included, while text() holds what is shown; paintEvent tells
  // the two apart to mute the empty option's text.
  PickerRow(const QString& did, bool selected, const QString& noCallerId, QWidget* parent)
      : QAbstractButton(parent), did_(did), selected_(selected) {
    setObjectName(QStringLiteral("didOption"));
    setText(did.isEmpty() ? noCallerId : did);
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The ring is drawn at the end of paintEvent, following the highlight's rounded shape.
    drawsOwnFocusRing(this);
    // Hover makes Qt repaint the row when the mouse enters or leaves; without it the underMouse()
    // highlight could appear late or linger.
    setAttribute(Qt::WA_Hover);
    // The picker computes its list height from 48 per row, so the two numbers must change
    // together.
    setMinimumHeight(48);
  }
  const QString& did() const { return did_; }
  bool isSelectedOption() const { return selected_; }
  QSize sizeHint() const override { return {240, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.05));
      p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
    }
    const QRectF flag(16, height() / 2.0 - 8.5, 24, 17);
    // The result is ignored on purpose of alignment: text starts at 16 + 24 + 12 = 52 whether or
    // not a flag was painted, so the rows line up.
    paintDidFlag(p, flag, did_);
    const QFont f = kitFont(font(), 14, selected_ ? QFont::DemiBold : QFont::Normal, 0.3);
    p.setFont(f);
    p.setPen(selected_ ? kBrand : (did_.isEmpty() ? AppColors::textMutedOf() : AppColors::textPrimaryOf()));
    const double x = flag.right() + 12;
    // Keeps 16 of margin plus 28 for the check mark (20) and a gap (8), on unselected rows too. A
    // row 240 wide leaves 240 - 52 - 44 = 144 for the text.
    const double room = width() - x - 16 - 28;
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(room)));
    if (selected_) paintAppIcon(p, QRectF(width() - 16 - 20, height() / 2.0 - 10, 20, 20), QStringLiteral("check"), kBrand);
    if (hasFocus()) paintFocusRing(p, rect().adjusted(4, 2, -4, -2), 10);
  }

 private:
  QString did_;
  bool selected_;
};

}  // namespace

// service may be null: the chip then shows the "no caller ID" text and a click opens nothing.
OutboundDidSelector::OutboundDidSelector(OutboundDidService* service, QWidget* parent)
    : DropdownChip(parent), service_(service) {
  setObjectName(QStringLiteral("outboundDidChip"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &OutboundDidSelector::openPicker);
  onThemeApplied(this, [this] { update(); });
  // The tooltip says what the chip is and shows the whole number, which a narrow chip cuts.
  const auto retext = [this] {
    setToolTip(callingFromText() + QLatin1Char('\n') + label());
    setAccessibleName(label());
    update();
  };
  // Fills tooltip and accessible name once at the start; later runs come from the service's
  // changed signal and from a language change.
  retext();
  if (service) connect(service, &OutboundDidService::changed, this, retext);
  followLanguage(this, [retext](const AppLocalizations&) { retext(); });
}

// Without a localization scope above the chip, of(this) is not asked and the English constant is
// used.
QString OutboundDidSelector::noCallerIdText() const {
  return AppLocalizationsScope::find(this) ? AppLocalizations::of(this).dialerNoCallerId() : kNoCallerId;
}

QString OutboundDidSelector::callingFromText() const {
  return AppLocalizationsScope::find(this) ? AppLocalizations::of(this).dialerCallingFrom() : kCallingFrom;
}

// service_ is a QPointer, so a service destroyed before the chip reads as no selection here.
QString OutboundDidSelector::label() const {
  const QString did = service_ ? service_->selected() : QString();
  return did.isEmpty() ? noCallerIdText() : did;
}

// Adds up the same pieces paintEvent lays out: padding, flag (18) and gap (8), text, arrow gap,
// arrow, padding. The flag's 26 are counted even when no DID is selected. Font and spacing must
// match paintEvent, or the text is cut at the preferred width.
QSize OutboundDidSelector::sizeHint() const {
  const QFontMetrics m(kitFont(font(), 13, QFont::Medium, 0.3));
  return {kPadding + 18 + 8 + m.horizontalAdvance(label()) + kArrowGap + kArrowSize + kPadding, m.height() + 16};
}

// Lets a layout squeeze the chip well below its text width; paintEvent then elides the number or
// shrinks the "no caller ID" text.
QSize OutboundDidSelector::minimumSizeHint() const {
  const QFontMetrics m(kitFont(font(), 13, QFont::Medium, 0.3));
  return {60, m.height() + 16};
}

void OutboundDidSelector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintChipFrame(p, AppColors::surfaceLightOf());
  const QString did = service_ ? service_->selected() : QString();
  double x = kPadding;
  // The flag's space is taken for any selected DID, even one whose country has no flag to paint;
  // without a DID the text starts at the padding.
  if (!did.isEmpty()) {
    paintDidFlag(p, QRectF(x, height() / 2.0 - 6.5, 18, 13), did);
    x += 18 + 8;
  }
  const double room = contentRoom(x);
  QFont f = kitFont(font(), 13, QFont::Medium, 0.3);
  p.setPen(AppColors::textPrimaryOf());
  if (did.isEmpty()) {
    // "No caller ID" is scaled down to fit rather than cut.
    const QString none = noCallerIdText();
    const double natural = QFontMetrics(f).horizontalAdvance(none);
    // Scales by room / natural: a text 100 wide in a room of 80 gets four fifths of its point
    // size. The room > 0 test keeps a very narrow chip from asking for a zero or negative size.
    if (natural > room && room > 0) f.setPointSizeF(f.pointSizeF() * room / natural);
    p.setFont(f);
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, none);
  } else {
    p.setFont(f);
    p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(did, Qt::ElideRight, int(room)));
  }
  paintChipArrow(p);
}

// The picker is found through the sheet that holds it, and sheet_ clears itself when the sheet is
// destroyed, so no pointer here can go stale.
QWidget* OutboundDidSelector::picker() const {
  return sheet_ ? sheet_->findChild<OutboundDidPicker*>() : nullptr;
}

void OutboundDidSelector::openPicker() {
  // sheet_ stays set until the old sheet is really deleted, so a second click cannot stack another
  // one on top.
  if (sheet_ || !window() || !service_) return;
  // The rows are built from the options and selection of this moment; an open picker does not
  // follow later changes of the service.
  auto* content = new OutboundDidPicker(service_->pickerOptions(), service_->selected(), callingFromText(), noCallerIdText());
  // Leaves part of the window visible above a long list: a window 800 high allows 680.
  content->setMaximumHeight(qRound(window()->height() * 0.85));
  auto* sheet = new GlassBottomSheet(window(), content, true);
  sheet_ = sheet;
  // The slot holds a guarded pointer, since the service may go away while the sheet is open.
  QPointer<OutboundDidService> service(service_);
  connect(content, &OutboundDidPicker::picked, this, [service](const QString& did) {
    if (!service || did == service->selected()) return;
    // The chip follows the service, which changes only after the server's 200.
    QCoro::connect(service->setDid(did), service.data(), [](bool) {});
  });
  connect(content, &OutboundDidPicker::closeRequested, sheet, &GlassModal::accept);
  // Deleting the finished sheet takes the picker with it and resets sheet_, which allows the next
  // opening.
  connect(sheet, &GlassModal::finished, sheet, &QObject::deleteLater);
  sheet->open();
}

// Builds a fixed head (handle, title, divider) over a scrolling list, so the title stays in view
// while the rows move.
OutboundDidPicker::OutboundDidPicker(const QStringList& options, const QString& selected, const QString& title,
                                     const QString& noCallerId, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("outboundDidPicker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 10, 8, 12);
  column->setSpacing(0);
  column->addWidget(new SheetHandle(this), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* heading = kitLabel(title, 16, QFont::Bold, ColorRole::textPrimary, this);
  heading->setObjectName(QStringLiteral("didPickerTitle"));
  heading->setContentsMargins(12, 0, 12, 8);
  column->addWidget(heading);
  auto* line = new QWidget(this);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  auto paintLine = [line] {
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, AppColors::dividerOf());
    line->setPalette(pal);
  };
  // The palette holds a plain colour, so it is set once now and again whenever the theme is
  // applied.
  paintLine();
  onThemeApplied(line, paintLine);
  column->addWidget(line);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The list takes the viewport's width; with the horizontal bar off, long texts are elided by the
  // row instead of scrolled sideways.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* list = new QWidget;
  list->setAttribute(Qt::WA_TranslucentBackground);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 4, 0, 0);
  rows->setSpacing(0);
  for (const QString& option : options) {
    auto* row = new PickerRow(option, option == selected, noCallerId, list);
    // option is captured by value because the loop's reference ends with the constructor. Closing
    // comes first; the sheet is removed with deleteLater, so this picker still exists when picked
    // is emitted.
    connect(row, &QAbstractButton::clicked, this, [this, option] {
      Q_EMIT closeRequested();
      Q_EMIT picked(option);
    });
    rows->addWidget(row);
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  // Short lists ask for their full height and longer ones stop at six rows: 3 options give 3 * 48
  // + 8 = 152, while 10 give 488, cut to 288, and scroll.
  const int listHeight = int(options.size()) * 48 + 8;
  scroll->setMinimumHeight(std::min(listHeight, 48 * 6));
  column->addWidget(scroll, 1);
}

}  // namespace tesmo
