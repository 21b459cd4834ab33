/*
 * Shows the agent's status as a pill and lets the user change it through two bottom sheets. A
 * click on the pill opens the panel, which lists the agent's queues with their codes or, without
 * queues, the call profiles. A chip in the panel opens the second sheet with the tenant's codes,
 * and a tap there goes to the service. Nothing is changed on screen at the tap: the services
 * announce an accepted change, on which the pill refreshes and the panel rebuilds. Texts follow
 * the window's language, while colours are derived from the names as the server writes them.
 */
#include "tesmo_desktop/features/aux_codes/widgets/aux_code_dropdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/l10n/carry_language.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/dropdown_chip.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_font.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// The values are read as alpha, red, green, blue, so the leading FF makes each colour opaque.
// Green also serves profiles without a valid colour of their own.
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kOrange = QColor::fromRgba(0xFFFF9800);
const QColor kAmber = QColor::fromRgba(0xFFFFC107);
const QColor kBlueGrey = QColor::fromRgba(0xFF607D8B);
const QColor kBrand = QColor::fromRgba(0xFF359DD9);

// The handle at the top of the sheets, a shade stronger than the divider.
SheetHandle* handle(QWidget* parent) {
  // The colour is passed as a function, so each call asks for the theme of that moment.
  return new SheetHandle(parent, [] { return AppColors::isDark() ? AppColors::withOpacity(Qt::white, 0.10) : QColor::fromRgba(0xFFE2E8F0); });
}

// The colour is fixed at construction; a changed status gets a new dot when the panel is rebuilt.
class Dot : public QWidget {
 public:
  Dot(QColor color, int size, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(size, size); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

// A tappable chip: a dot, the label and a small arrow (the panel's header), or the label alone on
// its colour at 12 % (a queue row).
class Chip : public QAbstractButton {
 public:
  Chip(const QString& text, QColor color, bool withDot, QWidget* parent)
      : QAbstractButton(parent), color_(color), withDot_(withDot) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent draws the ring itself when the chip has the focus.
    drawsOwnFocusRing(this);
    setAccessibleName(text);
    // Its whole text when the row has the room; a row too narrow for a long name gives it less,
    // and the name is then elided with the whole name as tooltip.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics m(chipFont());
    // One pixel of slack: the elision measures the text a shade wider than its rounded advance.
    const int w = m.horizontalAdvance(text()) + 1 + 20 + (withDot_ ? 8 + 6 + 14 + 2 : 0);
    return QSize(w, m.height() + 12);
  }
  QSize minimumSizeHint() const override {
    const QFontMetrics m(chipFont());
    // Room for three letters and the ellipsis, but no more than the full width, so a very short
    // name does not ask for more than it needs.
    return QSize(std::min(sizeHint().width(), m.horizontalAdvance(QStringLiteral("Mmm…")) + 20 + (withDot_ ? 30 : 0)), sizeHint().height());
  }

 protected:
  // Measuring, eliding and painting share this font; a different one in any of them would cut
  // names that fit or let them run over.
  QFont chipFont() const { return kitFont(font(), 12, withDot_ ? QFont::Medium : QFont::Bold); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel border lies whole inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(withDot_ ? QPen(AppColors::borderOf(), 1) : Qt::NoPen);
    p.setBrush(withDot_ ? AppColors::withOpacity(AppColors::surfaceOf(), 0.6) : AppColors::withOpacity(color_, 0.12));
    p.drawRoundedRect(box, 10, 10);
    double x = 10;
    if (withDot_) {
      p.setPen(Qt::NoPen);
      p.setBrush(color_);
      p.drawEllipse(QRectF(x, height() / 2.0 - 4, 8, 8));
      x += 8 + 6;
    }
    p.setFont(chipFont());
    p.setPen(withDot_ ? AppColors::textPrimaryOf() : color_);
    p.drawText(QRectF(x, 0, textRoom(), height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    if (withDot_) {
      // The arrow is placed from the right edge, so it keeps its place when the text is elided.
      paintAppIcon(p, QRectF(width() - 10 - 14, height() / 2.0 - 7, 14, 14), QStringLiteral("keyboard_arrow_down"),
                   AppColors::textMutedOf());
    }
    if (hasFocus()) paintFocusRing(p, rect(), 10);
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractButton::resizeEvent(event);
    // A cut name shows its whole text as tooltip.
    setToolTip(shownText() == text() ? QString() : text());
  }

 private:
  // The counterpart of sizeHint() and to be changed with it: a chip 111 wide with a dot leaves 111
  // - 24 - 10 - 16 = 61, the 60 of the text and its pixel of slack. Without the dot, 81 - 10 - 10
  // gives 61 as well.
  double textRoom() const { return width() - (withDot_ ? 10 + 8 + 6 : 10) - 10 - (withDot_ ? 16 : 0); }
  QString shownText() const { return QFontMetrics(chipFont()).elidedText(text(), Qt::ElideRight, int(textRoom())); }

  QColor color_;
  bool withDot_;
};

// One row of a list in a sheet: a dot, the text, and at the end a check or a widget.
class SheetRow : public QAbstractButton {
 public:
  SheetRow(const QString& text, QColor dot, bool current, QWidget* parent)
      : QAbstractButton(parent), dot_(dot), current_(current) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    drawsOwnFocusRing(this);
    // Makes the row repaint when the mouse enters or leaves, which the highlight under
    // underMouse() depends on.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(44);
  }
  bool isCurrent() const { return current_; }
  QSize sizeHint() const override { return QSize(200, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.06));
      p.drawRoundedRect(rect(), 8, 8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(dot_);
    p.drawEllipse(QRectF(12, height() / 2.0 - 5, 10, 10));
    p.setFont(kitFont(font(), 13, current_ ? QFont::DemiBold : QFont::Normal));
    p.setPen(current_ ? kBrand : AppColors::textPrimaryOf());
    // The text starts at 34, past the margin of 12, the dot of 10 and a gap of 12. The 40 at the
    // right is kept free for the check on other rows too, so texts have the same room whether
    // current or not: 126 in a row 200 wide.
    p.drawText(QRectF(34, 0, width() - 34 - 40, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (current_) paintAppIcon(p, QRectF(width() - 12 - 20, height() / 2.0 - 10, 20, 20), QStringLiteral("check"), kBrand);
    if (hasFocus()) paintFocusRing(p, rect(), 8);
  }

 private:
  QColor dot_;
  bool current_;
};

QWidget* divider(QWidget* parent, int indent = 0) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setContentsMargins(indent, 0, 0, 0);
  line->setAutoFillBackground(false);
  // The colour is written into the style sheet at creation, so a later change of theme reaches the
  // line when the panel is rebuilt.
  line->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  return line;
}

// The code name as the server writes it, or "Available" when there is none.
QString nameOrAvailable(const QString& name) { return name.isEmpty() ? QStringLiteral("Available") : name; }

// The code name as shown: the standard statuses "Available", "Away" and "Busy" (also the
// placeholder for no code) in the window's language once the widget is under one; a tenant's
// own names as written.
QString orAvailable(const QString& name, const QWidget* w) {
  const QString raw = nameOrAvailable(name);
  if (!AppLocalizationsScope::find(w)) return raw;
  const AppLocalizations& l10n = AppLocalizations::of(w);
  // The whole name is compared, without regard to case: "AWAY" is translated, while "Away from
  // desk" stays as the tenant wrote it.
  if (raw.compare(QLatin1String("Available"), Qt::CaseInsensitive) == 0) return l10n.blfAvailable();
  if (raw.compare(QLatin1String("Away"), Qt::CaseInsensitive) == 0) return l10n.blfAway();
  if (raw.compare(QLatin1String("Busy"), Qt::CaseInsensitive) == 0) return l10n.blfBusy();
  return raw;
}

}  // namespace

// Expects the server's name, not the translated one, because the tone is found by English words.
// An empty name would come out blue-grey; callers that may have none pass it through
// nameOrAvailable() first and get green.
QColor auxStatusColor(const QString& name) {
  switch (AuxCodeService::statusTone(name)) {
    case AuxCodeService::StatusTone::available:
      return kGreen;
    case AuxCodeService::StatusTone::busy:
      return kOrange;
    case AuxCodeService::StatusTone::away:
      return kAmber;
    case AuxCodeService::StatusTone::other:
      break;
  }
  return kBlueGrey;
}

// ---------------------------------------------------------------------------------------
// The pill
// ---------------------------------------------------------------------------------------

AuxCodeDropdown::AuxCodeDropdown(AuxCodeService* codes, CallProfileService* profiles, QWidget* parent)
    : DropdownChip(parent), codes_(codes), profiles_(profiles) {
  setObjectName(QStringLiteral("auxCodePill"));
  if (codes) connect(codes, &AuxCodeService::changed, this, &AuxCodeDropdown::refresh);
  if (profiles) connect(profiles, &CallProfileService::changed, this, &AuxCodeDropdown::refresh);
  connect(this, &QAbstractButton::clicked, this, &AuxCodeDropdown::openPanel);
  followLanguage(this, [this](const AppLocalizations& l10n) {
    // The hint must be set before refresh(), which puts it into the tooltip.
    hint_ = l10n.auxStatusTooltip();
    refresh();
  });
  // Gives the pill its first state without waiting for a signal.
  refresh();
}

// With queues the pill and the panel work on status codes, without them on call profiles.
bool AuxCodeDropdown::queueMode() const { return codes_ && !codes_->queues().isEmpty(); }

// The current profile is found by its own index value, not by its place in the list. Without a
// current profile, or when the list lacks it, the text is that of "Available".
QString AuxCodeDropdown::label() const {
  if (queueMode()) return orAvailable(codes_->current().auxcodeStatus, this);
  if (profiles_ && profiles_->currentProfile()) {
    for (const CallProfile& profile : profiles_->profiles()) {
      if (profile.index == *profiles_->currentProfile()) return orAvailable(profile.name, this);
    }
  }
  return orAvailable(QString(), this);
}

// Takes the same path as label() and has to stay in step with it, or the dot would belong to
// another status than the text.
QColor AuxCodeDropdown::dotColor() const {
  if (queueMode()) return auxStatusColor(nameOrAvailable(codes_->current().auxcodeStatus));
  if (profiles_ && profiles_->currentProfile()) {
    for (const CallProfile& profile : profiles_->profiles()) {
      if (profile.index == *profiles_->currentProfile()) return profile.color.isValid() ? profile.color : kGreen;
    }
  }
  return kGreen;
}

// Call profiles alone do not bring the pill up; the code list decides. The size hint depends on
// the label and on whether there are codes, so the layout is told to ask again before the repaint.
void AuxCodeDropdown::refresh() {
  // No status codes at all: no pill.
  setVisible(codes_ && !codes_->codes().isEmpty());
  setAccessibleName(label());
  updateTip();
  updateGeometry();
  update();
}

void AuxCodeDropdown::resizeEvent(QResizeEvent* event) {
  DropdownChip::resizeEvent(event);
  // A new width can cut the label or free it, and the tooltip depends on that.
  updateTip();
}

QString AuxCodeDropdown::shownLabel() const {
  // The argument is where the text starts: padding, dot 7 and gap 8. It must match the x in
  // paintEvent, or the elision would count on a different room than the one drawn into.
  return QFontMetrics(kitFont(font(), 13, QFont::Medium)).elidedText(label(), Qt::ElideRight, int(contentRoom(kPadding + 7 + 8)));
}

void AuxCodeDropdown::updateTip() {
  const QString name = label();
  // A label shown whole needs just the hint; a cut one puts the full name on the line above it.
  setToolTip(shownLabel() == name ? hint_ : name + QLatin1Char('\n') + hint_);
}

QSize AuxCodeDropdown::sizeHint() const {
  // Without codes the pill asks for no room at all.
  if (!codes_ || codes_->codes().isEmpty()) return QSize(0, 0);
  const QFontMetrics m(kitFont(font(), 13, QFont::Medium));
  // The advance is rounded while eliding measures exactly: a pixel over it keeps the name whole.
  const int w = kPadding + 7 + 8 + m.horizontalAdvance(label()) + 2 + kArrowGap + kArrowSize + kPadding;
  // The cap keeps a long code name from taking over the row; beyond 240 pixels it is elided.
  return QSize(std::min(w, 240), m.height() + 16);
}

QSize AuxCodeDropdown::minimumSizeHint() const {
  if (!codes_ || codes_->codes().isEmpty()) return QSize(0, 0);
  const QFontMetrics m(kitFont(font(), 13, QFont::Medium));
  const int w = kPadding + 7 + 8 + m.horizontalAdvance(QStringLiteral("Mmm…")) + kArrowGap + kArrowSize + kPadding;
  // Bounded by the preferred width, so a short name does not make the minimum larger than the size
  // hint.
  return QSize(std::min(w, sizeHint().width()), m.height() + 16);
}

void AuxCodeDropdown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintChipFrame(p, AppColors::surfaceOf());
  p.setPen(Qt::NoPen);
  p.setBrush(dotColor());
  p.drawEllipse(QRectF(kPadding, height() / 2.0 - 3.5, 7, 7));
  const QFont f = kitFont(font(), 13, QFont::Medium);
  p.setFont(f);
  p.setPen(AppColors::textPrimaryOf());
  const double x = kPadding + 7 + 8;
  const double room = contentRoom(x);
  p.drawText(QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, shownLabel());
  paintChipArrow(p);
}

// Looks among the descendants of the sheet, so the result is null while no panel is open.
QWidget* AuxCodeDropdown::panel() const { return panelSheet_ ? panelSheet_->findChild<AuxCodePanel*>() : nullptr; }

void AuxCodeDropdown::openPanel() {
  // One panel at a time: a second click while the sheet exists does nothing.
  if (panelSheet_ || !window()) return;
  auto* content = new AuxCodePanel(codes_, profiles_);
  // The content has no parent yet, so it cannot find the window's language by itself, and
  // rebuild() builds nothing without one.
  carryLanguage(this, content);
  // The height is taken once at opening: a window 800 high gives a panel of 680, also if the
  // window is resized afterwards.
  content->setFixedHeight(qRound(window()->height() * 0.85));
  auto* sheet = new GlassBottomSheet(window(), content, true);
  panelSheet_ = sheet;
  connect(content, &AuxCodePanel::closeRequested, sheet, &GlassModal::reject);
  // Deletion is deferred because the signal comes from the sheet itself, which is still running
  // its own code at that point.
  connect(sheet, &GlassModal::finished, sheet, &QObject::deleteLater);
  sheet->open();
}

// ---------------------------------------------------------------------------------------
// The panel
// ---------------------------------------------------------------------------------------

AuxCodePanel::AuxCodePanel(AuxCodeService* codes, CallProfileService* profiles, QWidget* parent)
    : QWidget(parent), codes_(codes), profiles_(profiles) {
  setObjectName(QStringLiteral("auxCodePanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 8);
  column->setSpacing(0);
  column->addWidget(handle(this), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  // The changing part has its own widget, so rebuild() can empty it while the handle above stays.
  body_ = new QWidget(this);
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_, 1);
  if (codes) connect(codes, &AuxCodeService::changed, this, &AuxCodePanel::rebuild);
  if (profiles) connect(profiles, &CallProfileService::changed, this, &AuxCodePanel::rebuild);
  followLanguage(this, [this](const AppLocalizations&) { rebuild(); });
  // Does nothing while the panel is outside a language scope; the language callback above then
  // brings the first build.
  rebuild();
}

QWidget* AuxCodePanel::statusSheet() const {
  return statusSheet_ ? statusSheet_->findChild<AuxStatusSheet*>() : nullptr;
}

// The whole content is thrown away and built anew on each change of codes, queues, profiles or
// language, so pointers to rows or chips must not be kept across a call.
void AuxCodePanel::rebuild() {
  if (!AppLocalizationsScope::find(this)) return;  // built once it is under the window's language
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden at once because deleteLater() waits for the event loop, and the old rows would show
      // among the new ones until then. Deleting directly could destroy a row whose click led to
      // this rebuild.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands the item to the caller, and deleting it does not delete the widget it held.
    delete item;
  }
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const bool queueMode = codes_ && !codes_->queues().isEmpty();

  auto* header = new QWidget(body_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(4, 0, 4, 8);
  auto* title = kitLabel(l10n.auxCallProfiles(), 16, QFont::Bold, ColorRole::textPrimary, header);
  title->setObjectName(QStringLiteral("auxPanelTitle"));
  headerRow->addWidget(title, 1);
  if (queueMode) {
    const QString name = orAvailable(codes_->current().auxcodeStatus, this);
    // The text is the translated name while the colour comes from the server's name; the
    // translated one would miss the English words looked for.
    auto* chip = new Chip(name, auxStatusColor(nameOrAvailable(codes_->current().auxcodeStatus)), true, header);
    chip->setObjectName(QStringLiteral("auxGlobalChip"));
    connect(chip, &QAbstractButton::clicked, this, [this] { openStatusSheet(AuxCodeService::kGlobalQueue); });
    headerRow->addWidget(chip);
  }
  layout->addWidget(header);
  layout->addWidget(divider(body_));

  auto* scroll = new QScrollArea(body_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("auxPanelList"));
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 4, 0, 8);
  rows->setSpacing(0);
  if (queueMode) {
    const QHash<QString, AuxCode> statuses = codes_->queueStatuses();
    bool first = true;
    for (const QueueInfo& queue : codes_->queues()) {
      if (!first) rows->addWidget(divider(list, 28));
      first = false;
      // A queue without an entry keeps an empty name, so its row reads "Available" with a green
      // dot.
      const auto it = statuses.constFind(queue.queueExtension);
      const QString name = it == statuses.constEnd() ? QString() : it->auxcodeStatus;
      const QString shown = orAvailable(name, this);
      auto* row = new QWidget(list);
      row->setObjectName(QStringLiteral("auxQueueRow_") + queue.queueExtension);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(12, 8, 4, 8);
      line->setSpacing(12);
      line->addWidget(new Dot(auxStatusColor(nameOrAvailable(name)), 10, row));
      auto* label = kitLabel(QStringLiteral("%1 (%2)").arg(queue.queueName, queue.queueExtension), 13, QFont::Normal,
                             ColorRole::textPrimary, row);
      // An explicit minimum takes the place of the label's own, so a narrow row can squeeze a long
      // queue name down to 40 pixels and leave room for the chip.
      label->setMinimumWidth(40);
      line->addWidget(label, 1);
      auto* chip = new Chip(shown, auxStatusColor(nameOrAvailable(name)), false, row);
      chip->setObjectName(QStringLiteral("auxQueueChip"));
      // Copied for the click handler: the loop's reference points into the service's list, which
      // can be replaced before the click comes.
      const QString extension = queue.queueExtension;
      connect(chip, &QAbstractButton::clicked, this, [this, extension] { openStatusSheet(extension); });
      line->addWidget(chip);
      rows->addWidget(row);
    }
  } else if (profiles_) {
    for (const CallProfile& profile : profiles_->profiles()) {
      // Without a current profile the comparison is false for each row, so none is checked.
      const bool current = profiles_->currentProfile() == profile.index;
      auto* row = new SheetRow(orAvailable(profile.name, this), profile.color.isValid() ? profile.color : kGreen, current, list);
      row->setObjectName(QStringLiteral("auxProfileRow"));
      rows->addWidget(row);
      // A tap asks the server to switch (the pill changes once it accepted) and closes the panel.
      QPointer<CallProfileService> service(profiles_);
      const int index = profile.index;
      connect(row, &QAbstractButton::clicked, this, [this, service, index, current] {
        // The request to close goes out first, yet the handler can go on: the sheet is deleted
        // later, and the service is held by its own guarded pointer. A tap on the profile already
        // in use just closes the panel.
        Q_EMIT closeRequested();
        if (service && !current) QCoro::connect(service->setProfile(index), service.data(), [](bool) {});
      });
    }
  }
  // Keeps a short list at the top instead of spreading its rows over the height.
  rows->addStretch(1);
  // Has to come before the background is switched off, because setWidget() switches it on for the
  // widget it takes.
  scroll->setWidget(list);
  // The rows lie on the sheet's glass. A list that the scroll area marks as filling its own
  // background would count as opaque, so the glass under it would not be painted, while nothing
  // fills it either: the page under the sheet would show through.
  list->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
}

void AuxCodePanel::openStatusSheet(const QString& queueExtension) {
  // One status sheet at a time, for the overall code or a single queue.
  if (!codes_ || statusSheet_ || !window()) return;
  // Stays empty for a queue without a known code, and no row of the sheet is then checked.
  std::optional<AuxCode> current;
  if (queueExtension == AuxCodeService::kGlobalQueue) {
    current = codes_->current();
  } else {
    const QHash<QString, AuxCode> statuses = codes_->queueStatuses();
    if (const auto it = statuses.constFind(queueExtension); it != statuses.constEnd()) current = *it;
  }
  QPointer<AuxCodeService> service(codes_);
  // Holds a guarded pointer and a copy of the extension rather than the panel, so a choice still
  // works if the panel is gone by then, and is dropped if the service is.
  auto choose = [service, queueExtension](const AuxCode& code) {
    if (!service) return;
    // Not awaited: the panel shows the new code once the service takes it.
    QCoro::connect(service->setAuxCode(code, queueExtension), service.data(), [](bool) {});
  };
  // The rows are built once from the codes known now; a load that finishes while the sheet is open
  // does not alter them.
  auto* content = new AuxStatusSheet(codes_->codes(), current, choose);
  carryLanguage(this, content);
  auto* sheet = new GlassBottomSheet(window(), content, true);
  statusSheet_ = sheet;
  // The tap closes this sheet, while the panel beneath stays open and shows the new code after the
  // service's signal.
  connect(content, &AuxStatusSheet::chosen, sheet, &GlassModal::accept);
  connect(sheet, &GlassModal::finished, sheet, &QObject::deleteLater);
  sheet->open();
}

// ---------------------------------------------------------------------------------------
// The "Set Status" sheet
// ---------------------------------------------------------------------------------------

AuxStatusSheet::AuxStatusSheet(const QList<AuxCode>& codes, const std::optional<AuxCode>& current,
                               std::function<void(const AuxCode&)> choose, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("auxStatusSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 16, 16);
  column->setSpacing(0);
  column->addWidget(handle(this), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* title = kitLabel(QString(), 16, QFont::Bold, ColorRole::textPrimary, this);
  title->setObjectName(QStringLiteral("auxStatusTitle"));
  column->addWidget(title);
  // The title is created empty and gets its text from this callback, again at each change of
  // language.
  followLanguage(title, [title](const AppLocalizations& l10n) { title->setText(l10n.auxSetStatus()); });
  column->addSpacing(8);
  for (const AuxCode& code : codes) {
    // Compared by id, so two codes of the same name are not both checked.
    const bool isCurrent = current && current->auxcodeUuid == code.auxcodeUuid;
    auto* row = new SheetRow(orAvailable(code.auxcodeStatus, this), auxStatusColor(code.auxcodeStatus), isCurrent, this);
    row->setObjectName(QStringLiteral("auxCodeRow"));
    // The code and the function are copied into the handler, as the constructor's references end
    // with it. The sheet is told to close before the choice is passed on, and the test guards
    // against an empty function, whose call would throw.
    connect(row, &QAbstractButton::clicked, this, [this, code, choose] {
      Q_EMIT chosen();
      if (choose) choose(code);
    });
    column->addWidget(row);
  }
}

}  // namespace tesmo
