/*
 * Builds the wrap-up form from a finished lookup, follows what the user changes in it and sends it
 * off in one save. The constructor creates the header, the tabs and the footer, then fills the
 * fields and takes a snapshot that later comparisons use as the unchanged state. Fields, category
 * and note report each change to refreshFooter, which turns error_ and saving_ into the footer's
 * look. submit validates and starts the coroutine runSave, which ends in closeRequested or in an
 * error text. Colours come from one style sheet on the dialog, chosen through the dynamic
 * properties "tone" and "state", so a changed property needs a repolish to show.
 */
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_call_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/wrapup_call/screens/wrapup_texts.h"

namespace tesmo {

namespace {

// From this width on, pairs of fields and the parts of a note card stand side by side.
constexpr int kWideWidth = 620;
// Width of the category, author and date column of a note card while its parts stand side by side.
constexpr int kMetaColumnWidth = 184;
constexpr int kHeaderHeight = 64;
const QChar kMaskChar(0x25CF);

// Writes a colour for the style sheet, with alpha as a fraction of three decimals: an opaque
// colour ends in 1.000, one at 0.14 in 0.140.
QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// A label whose colour is a tone of the dialog's style sheet ("primary", "muted", "brand",
// "error"). The dialog restyles every tone when the theme changes; a palette of the label's
// own would be undone by the style sheet's re-polish.
QLabel* toned(const QString& text, double pointSize, QFont::Weight weight, const char* tone, QWidget* parent) {
  QLabel* label = kitLabel(text, pointSize, weight, ColorRole::textPrimary, parent);
  // No repolish is needed here, because the constructor sets the style sheet after all labels have
  // been built.
  label->setProperty("tone", QString::fromLatin1(tone));
  return label;
}

// Applies a changed dynamic property to the style sheet's rules.
void repolish(QWidget* widget) {
  // Qt matches property selectors when a widget is polished, so without this round trip the widget
  // would keep the look of the old property value.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

// Leaves early when the tone is unchanged, because refreshFooter calls this on every keystroke and
// a repolish is costly by comparison.
void setTone(QLabel* label, const char* tone) {
  if (label->property("tone").toString() == QLatin1String(tone)) return;
  label->setProperty("tone", QString::fromLatin1(tone));
  repolish(label);
}

// Plain text format keeps Qt from reading markup in the text; the footer shows save errors through
// such a label, and their wording comes from outside the dialog.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Lays its box out side by side when at least kWideWidth wide, otherwise one above the other.
class WidthSwitch : public QObject {
 public:
  // The watched widget becomes the parent and so deletes the switch with itself. The box must live
  // as long as that widget, since only a bare pointer to it is kept.
  WidthSwitch(QWidget* watched, QBoxLayout* box, std::function<void(bool)> onChange = {})
      : QObject(watched), box_(box), onChange_(std::move(onChange)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      // The widget already has its new size when the event arrives: 619 stacks the parts, 620 puts
      // them side by side. This runs on every resize, not just on crossing the limit, so onChange
      // must bear being called again with the same value.
      const bool wide = static_cast<QWidget*>(watched)->width() >= kWideWidth;
      box_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
      if (onChange_) onChange_(wide);
    }
    // The event is only observed; returning true would keep the watched widget from handling its
    // own resize.
    return false;
  }

 private:
  QBoxLayout* box_;
  std::function<void(bool)> onChange_;
};

}  // namespace

// An outlined text field with its label inside, and the validator's message under it.
class WrapupField : public QWidget {
 public:
  WrapupField(const QString& label, bool required, QWidget* parent) : QWidget(parent), required_(required) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    frame_ = new QFrame(this);
    frame_->setObjectName(QStringLiteral("wrapupFieldFrame"));
    auto* inside = new QVBoxLayout(frame_);
    inside->setContentsMargins(12, 6, 12, 6);
    inside->setSpacing(0);
    label_ = toned(required ? label + QStringLiteral(" *") : label, 8.5, QFont::Normal, "muted", frame_);
    edit_ = new QLineEdit(frame_);
    edit_->setAccessibleName(label);
    edit_->setFrame(false);
    // The frame draws the outline but the edit inside it takes the focus, so focus changes have to
    // be picked up from the edit.
    edit_->installEventFilter(this);
    inside->addWidget(label_);
    inside->addWidget(edit_);
    error_ = toned(QString(), 8.5, QFont::Normal, "error", this);
    error_->setContentsMargins(12, 0, 0, 0);
    error_->hide();
    column->addWidget(frame_);
    column->addWidget(error_);
    // Gives the frame its first "state"; there is no error text yet.
    restyle();
  }

  QLineEdit* edit() const { return edit_; }
  // A label on a tab that is not in front does not count as visible, so the text is asked as well
  // and an error is still reported from there.
  QString error() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }
  // Includes the " *" of a required field, unlike the accessible name of the edit.
  QString labelText() const { return label_->text(); }

  // The validator: required fields answer "Required" when blank after trimming.
  bool validate() {
    // An optional field passes with any text, while a required one holding just spaces fails. A
    // masked field is judged by its real text, since the echo mode changes only what is drawn.
    const bool ok = !required_ || !edit_->text().trimmed().isEmpty();
    error_->setText(ok ? QString() : wrapupTexts().wrapupRequired());
    error_->setVisible(!ok);
    // Must follow the change of the error text, because restyle reads the failure from that label.
    restyle();
    return ok;
  }

  // Outline: red after a failed validation, brand while focused, else the theme's border.
  void restyle() {
    // The error wins over the focus, so a failed field stays red while the user types in it; the
    // message goes away at the next validate, not at the next keystroke.
    const bool failed = !error_->text().isEmpty();
    const QString state = failed ? QStringLiteral("error") : edit_->hasFocus() ? QStringLiteral("focus") : QStringLiteral("normal");
    // Without a change of state the costly repolish is spared.
    if (frame_->property("state").toString() == state) return;
    frame_->setProperty("state", state);
    repolish(frame_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Either event leads to the same restyle, which asks the edit for its present focus instead of
    // trusting the event type.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) restyle();
    return false;
  }

 private:
  bool required_;
  QFrame* frame_;
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* error_;
};

// The small white progress ring of the primary button while it saves.
class WrapupSpinner : public QWidget {
 public:
  explicit WrapupSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 18);
    // The ring lies on top of the save button, so mouse events have to pass through it to the
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(40);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      // A step of 24 degrees every 40 ms makes 15 steps, or 600 ms, for a full turn.
      angle_ = (angle_ + 24) % 360;
      update();
    });
  }
  // Hides the ring and stops its timer together, so an idle form causes no repaints.
  void setRunning(bool running) {
    setVisible(running);
    running ? timer_.start() : timer_.stop();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree and counter-clockwise, so the negative start turns
    // the ring clockwise. The span of 270 * 16 draws three quarters of the circle.
    p.drawArc(QRectF(2, 2, width() - 4, height() - 4), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

// The order matters: all parts, the footer last, are built before any value is set, because
// setting a field's text already triggers refreshFooter, which uses the buttons and the spinner.
WrapupCallDialog::WrapupCallDialog(WrapupCallApi api, WrapupCallLookup lookup, WrapupCallDialogOptions options, QWidget* parent)
    : QWidget(parent), api_(std::move(api)), lookup_(std::move(lookup)), options_(std::move(options)) {
  setObjectName(QStringLiteral("wrapupCallDialog"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  column->addWidget(buildHeader());

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("wrapupTabs"));
  tabs_->setDocumentMode(true);
  tabs_->setTabBarAutoHide(true);  // the bar only when there are two tabs or more
  tabs_->tabBar()->setDrawBase(false);
  const AppLocalizations& l10n = wrapupTexts();
  // This tab has to stay first, since submit brings index 0 forward when a required field is
  // blank.
  tabs_->addTab(buildOverview(), l10n.wrapupTabOverview());
  // Without the wrap-up part category_ and note_ stay null, so code that uses them has to check.
  if (options_.showWrapUp) {
    tabs_->addTab(buildWrapupList(), l10n.wrapupTabList());
    tabs_->addTab(buildWrapupNote(), l10n.wrapupTabNote());
  }
  if (options_.showQueueScript) tabs_->addTab(buildQueueScript(), l10n.wrapupTabQueueScript());
  column->addWidget(tabs_, 1);
  column->addWidget(buildFooter());

  // The contact, or an empty one with the caller's number; the caller's number stands in for
  // a missing primary number.
  const WrapupContact contact = lookup_.content.value_or(WrapupContact::empty(options_.phoneNumber));
  const std::pair<Field, QString> values[] = {
      {Field::company, contact.companyName}, {Field::firstName, contact.firstName}, {Field::lastName, contact.lastName},
      {Field::email, contact.email},         {Field::email2, contact.email2},       {Field::address1, contact.address1},
      {Field::address2, contact.address2},   {Field::phone, contact.phone.isEmpty() ? options_.phoneNumber : contact.phone},
      {Field::phone2, contact.phone2},       {Field::officePhone, contact.officePhone},
      {Field::whatsapp, contact.whatsappPhone},
  };
  // buildOverview registers a field for every key of the enum whatever the options are, so the
  // lookup by key cannot give null here.
  for (const auto& [f, value] : values) fields_.value(f)->edit()->setText(value);
  // The first category is preselected. This is set even when the category box was not built;
  // submit then sends an empty uuid instead.
  if (!lookup_.wrapupCodes.isEmpty()) selectedUuid_ = lookup_.wrapupCodes.first().wrapupUuid;
  // Keeps the box in step with selectedUuid_: index 0 is the code chosen above, and -1 with an
  // empty list leaves the placeholder showing.
  if (category_) category_->setCurrentIndex(lookup_.wrapupCodes.isEmpty() ? -1 : 0);
  // Taken after the prefill, so that the caller's number and the preselected category do not count
  // as unsaved changes.
  start_ = snapshot();

  restyle();
  onThemeApplied(this, [this] { restyle(); });
}

QWidget* WrapupCallDialog::buildHeader() {
  auto* header = new QWidget(this);
  header->setFixedHeight(kHeaderHeight);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(14);
  badge_ = new QLabel(header);
  badge_->setObjectName(QStringLiteral("wrapupBadge"));
  badge_->setFixedSize(44, 44);
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setPixmap(appIcon(QStringLiteral("checklist"), AppColors::brand()).pixmap(24, 24));
  row->addWidget(badge_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = toned(options_.showWrapUp ? wrapupTexts().wrapupTitle() : wrapupTexts().wrapupContactTitle(), 9, QFont::Normal,
                      "muted", header);
  title->setObjectName(QStringLiteral("title"));
  // The caller's number as given; masked like the number fields when the numbers are hidden.
  const QString shown = options_.hideContactNumber ? QString(options_.phoneNumber.size(), kMaskChar) : options_.phoneNumber;
  // A hidden number gets one mask character for each of its own, so its length still shows:
  // "12345" becomes five circles.
  number_ = toned(shown, 17, QFont::Bold, "primary", header);
  number_->setObjectName(QStringLiteral("phoneNumber"));
  // A masked number stays unselectable; only a number shown in full can be copied.
  if (!options_.hideContactNumber) number_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addStretch(1);
  texts->addWidget(title);
  texts->addWidget(number_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  if (!options_.queueExtension.isEmpty()) {
    auto* pill = toned(wrapupTexts().wrapupQueuePill(options_.queueExtension), 9, QFont::DemiBold, "brand", header);
    pill->setObjectName(QStringLiteral("queuePill"));
    row->addWidget(pill, 0, Qt::AlignVCenter);
  }
  return header;
}

// add creates a field, registers it in fields_ and wires it up; pair places two such fields in one
// row. A new field has to go through add, as validation, snapshot and the save look only at
// fields_.
QWidget* WrapupCallDialog::buildOverview() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("overviewScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  overview_ = new QWidget(scroll);
  overview_->setObjectName(QStringLiteral("overview"));
  auto* column = new QVBoxLayout(overview_);
  column->setContentsMargins(0, 16, 8, 16);
  column->setSpacing(12);

  auto add = [this](Field f, const QString& label, bool required, bool number) {
    auto* field = new WrapupField(label, required, overview_);
    fields_.insert(f, field);
    if (number && options_.hideContactNumber) {
      // Masked numbers are kept as they came and cannot be changed.
      field->edit()->setEchoMode(QLineEdit::Password);
      field->edit()->setReadOnly(true);
    }
    // Typing refreshes the footer but does not clear a save error; that stays until submit starts
    // the next save.
    QObject::connect(field->edit(), &QLineEdit::textChanged, this, [this] { refreshFooter(); });
    return field;
  };
  auto pair = [this, column](WrapupField* left, WrapupField* right) {
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    row->setSpacing(12);
    // Aligned to the top, the two outlines stay level when just one of the fields shows a message
    // underneath.
    row->addWidget(left, 1, Qt::AlignTop);
    row->addWidget(right, 1, Qt::AlignTop);
    column->addLayout(row);
    // Each row has its own switch, but all of them watch the same widget, so the rows change
    // direction together.
    new WidthSwitch(overview_, row);
  };
  const AppLocalizations& l10n = wrapupTexts();
  pair(add(Field::firstName, l10n.wrapupFirstName(), true, false), add(Field::lastName, l10n.wrapupLastName(), true, false));
  pair(add(Field::address1, l10n.wrapupAddress(), false, false), add(Field::address2, l10n.wrapupAddress2(), false, false));
  column->addWidget(add(Field::company, l10n.wrapupCompany(), false, false));
  pair(add(Field::phone, l10n.wrapupPrimaryNumber(), true, true), add(Field::phone2, l10n.wrapupSecondaryNumber(), false, true));
  pair(add(Field::officePhone, l10n.wrapupOfficeNumber(), false, true), add(Field::whatsapp, l10n.wrapupWhatsapp(), false, true));
  pair(add(Field::email, l10n.wrapupEmail(), false, false), add(Field::email2, l10n.wrapupEmail2(), false, false));
  column->addStretch(1);
  scroll->setWidget(overview_);
  return scroll;
}

// Filled once from the lookup, with the cards in the order the notes came in. A card leaves out
// the lines it has no value for.
QWidget* WrapupCallDialog::buildWrapupList() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("wrapupListScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("wrapupList"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 16, 8, 16);
  column->setSpacing(12);
  if (lookup_.wrapupNotes.isEmpty()) {
    auto* none = toned(wrapupTexts().wrapupNoNotes(), 10, QFont::Normal, "muted", content);
    none->setObjectName(QStringLiteral("noNotes"));
    none->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(none);
    column->addStretch(1);
  } else {
    for (const WrapupHistory& note : lookup_.wrapupNotes) {
      auto* card = new QFrame(content);
      card->setObjectName(QStringLiteral("wrapupCard"));
      auto* parts = new QBoxLayout(QBoxLayout::LeftToRight, card);
      parts->setContentsMargins(14, 12, 14, 12);
      parts->setSpacing(12);
      auto* meta = new QWidget(card);
      meta->setObjectName(QStringLiteral("wrapupMeta"));
      auto* metaColumn = new QVBoxLayout(meta);
      metaColumn->setContentsMargins(0, 0, 0, 0);
      metaColumn->setSpacing(4);
      if (!note.wrapupCode.isEmpty()) {
        auto* pill = toned(note.wrapupCode, 8.5, QFont::DemiBold, "brand", meta);
        pill->setObjectName(QStringLiteral("categoryPill"));
        metaColumn->addWidget(pill, 0, Qt::AlignLeft);
      }
      QStringList who;
      // Joins what is present: "anna" and "204" give "anna 204", and an extension alone gives
      // "204" without a leading space.
      for (const QString& part : {note.username, note.extension}) {
        if (!part.isEmpty()) who << part;
      }
      if (!who.isEmpty()) metaColumn->addWidget(toned(who.join(QLatin1Char(' ')), 10, QFont::Bold, "primary", meta));
      if (!note.insertDate.isEmpty()) metaColumn->addWidget(toned(note.insertDate, 8.5, QFont::Normal, "muted", meta));
      metaColumn->addStretch(1);
      auto* body = toned(note.content, 10, QFont::Normal, "primary", card);
      body->setObjectName(QStringLiteral("noteContent"));
      body->setWordWrap(true);
      body->setMinimumHeight(56);
      body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      body->setTextInteractionFlags(Qt::TextSelectableByMouse);
      parts->addWidget(meta);
      parts->addWidget(body, 1);
      // A card measures its own width, which is 8 less than the list's because of the right
      // margin. At a list width of 624 a card has 616 and still stacks its parts.
      new WidthSwitch(card, parts, [meta](bool wide) {
        meta->setFixedWidth(wide ? kMetaColumnWidth : QWIDGETSIZE_MAX);
        // setFixedWidth sets the minimum as well as the maximum, so the minimum must be lifted
        // again; otherwise the stacked column would demand the largest width Qt allows.
        if (!wide) meta->setMinimumWidth(0);
      });
      column->addWidget(card);
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    column->addStretch(1);
  }
  scroll->setWidget(content);
  return scroll;
}

QWidget* WrapupCallDialog::buildWrapupNote() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("wrapupNote"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 16, 8, 16);
  column->setSpacing(8);
  const AppLocalizations& l10n = wrapupTexts();
  column->addWidget(toned(l10n.wrapupCategory(), 10, QFont::DemiBold, "primary", page));
  category_ = new QComboBox(page);
  category_->setObjectName(QStringLiteral("wrapupCategory"));
  category_->setPlaceholderText(l10n.wrapupSelectCategory());
  category_->setAccessibleName(l10n.wrapupSelectCategory());
  // The uuid travels as item data, so two categories with the same text are still told apart.
  for (const WrapupCode& code : lookup_.wrapupCodes) category_->addItem(code.wrapupNote, code.wrapupUuid);
  // An empty list disables the box, and submit then does not ask for a category.
  category_->setEnabled(!lookup_.wrapupCodes.isEmpty());
  category_->setMinimumHeight(36);
  QObject::connect(category_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Index -1 means that nothing is chosen and gives an empty uuid, which submit refuses as long
    // as there are categories to choose from.
    selectedUuid_ = index < 0 ? QString() : category_->itemData(index).toString();
    refreshFooter();
  });
  column->addWidget(category_);
  column->addSpacing(12);
  column->addWidget(toned(l10n.wrapupNotes(), 10, QFont::DemiBold, "primary", page));
  note_ = new QPlainTextEdit(page);
  note_->setObjectName(QStringLiteral("wrapupNoteEdit"));
  note_->setAccessibleName(l10n.wrapupNotes());
  // Tab moves on to the next control instead of putting a tab character into the note.
  note_->setTabChangesFocus(true);
  // Seven lines high, growing with the text to ten.
  auto fit = [this] {
    // A plain text document gives its height in lines, not pixels. Three lines are raised to 7,
    // eight stay 8, and fourteen are cut to 10, after which the editor scrolls.
    const int lines = qBound(7, int(note_->document()->size().height()), 10);
    // Adds the document margin and the frame for both top and bottom, plus 8 pixels, so that the
    // counted lines fit without scrolling.
    const int margins = int(note_->document()->documentMargin() * 2) + note_->frameWidth() * 2 + 8;
    note_->setFixedHeight(lines * note_->fontMetrics().lineSpacing() + margins);
  };
  QObject::connect(note_->document(), &QTextDocument::contentsChanged, this, [this, fit] {
    fit();
    refreshFooter();
  });
  // Sets the starting height, since no change of the document has called fit yet.
  fit();
  column->addWidget(note_);
  column->addStretch(1);
  return page;
}

QWidget* WrapupCallDialog::buildQueueScript() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("queueScriptScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 16, 8, 16);
  const QString script = options_.queueScript.trimmed();
  // The script was trimmed above, so one made of blanks alone shows the "no script" text as well.
  auto* text = script.isEmpty() ? toned(wrapupTexts().wrapupNoScript(), 10, QFont::Normal, "muted", content)
                                : toned(script, 10.5, QFont::Normal, "primary", content);
  text->setObjectName(QStringLiteral("queueScript"));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(text);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

QWidget* WrapupCallDialog::buildFooter() {
  auto* footer = new QWidget(this);
  footer->setObjectName(QStringLiteral("wrapupFooter"));
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(0, 8, 0, 0);
  row->setSpacing(12);
  footer_ = plainLabel(QString(), footer);
  footer_->setObjectName(QStringLiteral("footerText"));
  footer_->setWordWrap(true);
  // The label's own text width is ignored, so a long error cannot widen the window or push the
  // buttons aside.
  footer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(footer_, 1);
  cancel_ = new QPushButton(wrapupTexts().wrapupCancel(), footer);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  cancel_->setFlat(true);
  cancel_->setCursor(Qt::PointingHandCursor);
  // Does not ask about unsaved changes itself; a receiver that wants to can call
  // hasUnsavedChanges.
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT closeRequested(false); });
  row->addWidget(cancel_);
  save_ = new QPushButton(options_.showWrapUp ? wrapupTexts().wrapupSaveWrapup() : wrapupTexts().wrapupSave(), footer);
  save_->setObjectName(QStringLiteral("saveButton"));
  save_->setProperty("primary", true);
  save_->setDefault(true);
  save_->setCursor(Qt::PointingHandCursor);
  // Keeps the button from shrinking when refreshFooter empties its text during a save.
  save_->setMinimumWidth(150);
  // A child of the button and in no layout, so refreshFooter has to place it.
  spinner_ = new WrapupSpinner(save_);
  spinner_->setRunning(false);
  QObject::connect(save_, &QPushButton::clicked, this, &WrapupCallDialog::submit);
  row->addWidget(save_);
  return footer;
}

// Runs once at the end of the constructor and again on each theme change. The colours are read
// afresh every time, and the new sheet restyles all children at once.
void WrapupCallDialog::restyle() {
  const QString border = css(AppColors::borderOf());
  const QString surface = css(AppColors::surfaceOf());
  const QString primary = css(AppColors::textPrimaryOf());
  const QString muted = css(AppColors::textMutedOf());
  const QString brand = css(AppColors::brand());
  const QString tint = css(AppColors::withOpacity(AppColors::brand(), 0.14));
  const QString error = css(AppColors::missedRedOf());
  // The placeholders follow the order of the arguments: %1 border, %2 surface, %3 primary, %4
  // muted, %5 brand, %6 tint, %7 error, %8 divider, %9 background. All nine go into a single arg
  // call; a new colour belongs at the end, or the numbers shift.
  setStyleSheet(
      QStringLiteral(
          "QLabel[tone=\"primary\"] { color: %3; } QLabel[tone=\"muted\"] { color: %4; }"
          "QLabel[tone=\"brand\"] { color: %5; } QLabel[tone=\"error\"] { color: %7; }"
          "QTabWidget::pane { border: none; border-top: 1px solid %8; }"
          "QTabBar::tab { background: transparent; color: %4; border: none; border-bottom: 2px solid transparent;"
          " padding: 8px 16px; font-weight: 600; }"
          "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %5; }"
          "QTabBar::tab:hover:!selected { color: %3; }"
          "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
          "QFrame#wrapupFieldFrame { border: 1px solid %1; border-radius: 8px; background: %2; }"
          "QFrame#wrapupFieldFrame[state=\"focus\"] { border-color: %5; }"
          "QFrame#wrapupFieldFrame[state=\"error\"] { border-color: %7; }"
          "QFrame#wrapupFieldFrame QLineEdit { background: transparent; border: none; padding: 2px 0px; color: %3; }"
          "QFrame#wrapupCard { border: 1px solid %1; border-radius: 12px; background: %2; }"
          "QLabel#noteContent { border: 1px solid %1; border-radius: 8px; padding: 8px; background: %9; }"
          "QLabel#queuePill, QLabel#categoryPill { background: %6; border-radius: 10px; padding: 3px 10px; }"
          "QLabel#wrapupBadge { background: %6; border-radius: 10px; }"
          "QComboBox#wrapupCategory { border: 1px solid %1; border-radius: 8px; padding: 6px 12px; background: %2; color: %3; }"
          "QComboBox#wrapupCategory:focus { border-color: %5; }"
          "QComboBox#wrapupCategory:disabled { color: %4; }"
          "QComboBox#wrapupCategory QAbstractItemView { background: %2; color: %3; selection-background-color: %6;"
          " selection-color: %3; border: 1px solid %1; }"
          "QPushButton#cancelButton { color: %5; background: transparent; border: none; padding: 8px 16px; font-weight: 600; }"
          "QPushButton#cancelButton:disabled { color: %4; }"
          "QPlainTextEdit#wrapupNoteEdit { border: 1px solid %1; border-radius: 8px; padding: 4px; background: %2; color: %3; }"
          "QPlainTextEdit#wrapupNoteEdit:focus { border-color: %5; }")
          .arg(border, surface, primary, muted, brand, tint, error, css(AppColors::dividerOf()), css(AppColors::backgroundOf())));
  // Also gives the footer its first hint when the form opens with every field empty, as no field
  // has reported a change then.
  refreshFooter();
}

// The label may hold a shortened error, so the tool tip with the whole text is preferred; without
// an error the tool tip is empty and the hint is returned.
QString WrapupCallDialog::footerText() const { return footer_ ? footer_->toolTip().isEmpty() ? footer_->text() : footer_->toolTip() : QString(); }

QString WrapupCallDialog::headerNumberText() const { return number_ ? number_->text() : QString(); }

// The one place that turns error_ and saving_ into visible state; code that changes either has to
// call it afterwards.
void WrapupCallDialog::refreshFooter() {
  // Fields and note are connected to this method before buildFooter has run, so the footer may
  // still be null.
  if (!footer_) return;
  if (error_) {
    // At most two lines, cut with an ellipsis; the whole text as tool tip.
    const QFontMetrics metrics(footer_->font());
    // Room for two lines less six average characters, as wrapping at words leaves line ends
    // unused. With a width of 400 and characters of 7 that is 800 - 42 = 758 pixels. The minimum
    // of 80 serves a footer that has hardly any width yet.
    const int room = qMax(80, footer_->width()) * 2 - metrics.averageCharWidth() * 6;
    footer_->setText(metrics.elidedText(*error_, Qt::ElideRight, room));
    footer_->setToolTip(*error_);
    setTone(footer_, "error");
  } else {
    footer_->setText(options_.showWrapUp ? wrapupTexts().wrapupFooterWithNote() : wrapupTexts().wrapupFooter());
    footer_->setToolTip(QString());
    setTone(footer_, "muted");
  }
  save_->setEnabled(!saving_);
  cancel_->setEnabled(!saving_);
  // The text gives way to the spinner while saving; a button 150 wide puts the 18 pixel ring at x
  // = 66.
  save_->setText(saving_ ? QString() : options_.showWrapUp ? wrapupTexts().wrapupSaveWrapup() : wrapupTexts().wrapupSave());
  spinner_->move((save_->width() - spinner_->width()) / 2, (save_->height() - spinner_->height()) / 2);
  spinner_->setRunning(saving_);
}

QStringList WrapupCallDialog::tabTitles() const {
  QStringList titles;
  // Counts the tabs themselves, so a single tab is listed although its bar is hidden.
  for (int i = 0; i < tabs_->count(); ++i) titles << tabs_->tabText(i);
  return titles;
}

QLineEdit* WrapupCallDialog::field(Field f) const {
  // An unregistered key gives a null pointer from the hash, which is passed on as null.
  WrapupField* field = fields_.value(f);
  return field ? field->edit() : nullptr;
}

QString WrapupCallDialog::fieldError(Field f) const {
  WrapupField* field = fields_.value(f);
  return field ? field->error() : QString();
}

QString WrapupCallDialog::snapshot() const {
  QStringList values;
  // The key's number goes in front of the untrimmed text, so swapped values differ: "1Ann" and
  // "2Lee" become "1Lee" and "2Ann". An added space counts as a change too.
  for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) values << QString::number(int(it.key())) + it.value()->edit()->text();
  // A hash has no dependable order, so the entries are sorted before comparing. The uuid and the
  // note are added afterwards and keep their places at the end.
  values.sort();
  values << selectedUuid_ << (note_ ? note_->toPlainText() : QString());
  return values.join(QChar(0x1F));
}

// Compares values, not events: text that is typed and then put back counts as unchanged.
bool WrapupCallDialog::hasUnsavedChanges() const { return snapshot() != start_; }

bool WrapupCallDialog::validate() {
  bool ok = true;
  // The field is validated before ok is looked at. The other way round, the first failure would
  // skip the rest and leave their messages out of date.
  for (WrapupField* field : std::as_const(fields_)) ok = field->validate() && ok;
  return ok;
}

WrapupContact WrapupCallDialog::contactFromFields() const {
  // Relies on every key being registered. Masked fields hand over their real number here, not the
  // circles.
  auto text = [this](Field f) { return fields_.value(f)->edit()->text().trimmed(); };
  WrapupContact contact;
  // The id is not on the form, so it is carried over from the lookup; it stays empty for a caller
  // without a contact.
  contact.id = lookup_.content ? lookup_.content->id : QString();
  contact.companyName = text(Field::company);
  contact.firstName = text(Field::firstName);
  contact.lastName = text(Field::lastName);
  contact.email = text(Field::email);
  contact.email2 = text(Field::email2);
  contact.address1 = text(Field::address1);
  contact.address2 = text(Field::address2);
  contact.phone = text(Field::phone);
  contact.phone2 = text(Field::phone2);
  contact.officePhone = text(Field::officePhone);
  contact.whatsappPhone = text(Field::whatsapp);
  return contact;
}

void WrapupCallDialog::submit() {
  // The button is disabled during a save, but submit is public and can also be called directly.
  if (saving_) return;
  if (!validate()) {
    // The fields that say "Required" are on the first tab: bring it forward.
    tabs_->setCurrentIndex(0);
    return;
  }
  // Where categories exist one must be chosen, otherwise nothing is sent. With an empty list the
  // save goes ahead with an empty uuid.
  if (options_.showWrapUp && !lookup_.wrapupCodes.isEmpty() && selectedUuid_.isEmpty()) return;
  // Set before runSave starts, because that clears the flag on failure; setting it afterwards
  // could lock the form if the failure came at once.
  saving_ = true;
  error_.reset();
  refreshFooter();
  const QString note = options_.showWrapUp && note_ ? note_->toPlainText().trimmed() : QString();
  // Without the wrap-up part the uuid is left out, although the constructor may have preselected
  // one.
  const QString uuid = options_.showWrapUp ? selectedUuid_ : QString();
  // The callback is empty because runSave deals with the outcome itself.
  QCoro::connect(runSave(contactFromFields(), note, uuid), this, [] {});
}

// The arguments are taken by value, since the coroutine goes on after submit has returned and its
// locals are gone.
QCoro::Task<void> WrapupCallDialog::runSave(WrapupContact contact, QString note, QString uuid) {
  // The window may be deleted while the request runs; this pointer then turns null.
  QPointer<WrapupCallDialog> self(this);
  // A contact counts as existing only with an id, so both a missing contact and one with an empty
  // id are saved as new.
  const bool existing = lookup_.content && !lookup_.content->id.isEmpty();
  const QString queue = options_.queueExtension;
  // A copy in the coroutine's own frame, so the running call does not depend on a member of a
  // dialog that may go away.
  const WrapupCallApi api = api_;
  const std::optional<QString> failure = co_await api.save(std::move(contact), existing, queue, std::move(note), std::move(uuid));
  // Members may be touched after the wait only once this check has passed.
  if (!self) co_return;
  // No value means success; otherwise the string is the reason to show.
  if (!failure) {
    start_ = snapshot();  // saved: nothing left to lose
    // saving_ stays true after a success, so the buttons remain disabled and no second save can
    // start while the window closes.
    Q_EMIT closeRequested(true);
    co_return;
  }
  // Makes the form usable again with its contents untouched, so the user can correct something and
  // save once more.
  saving_ = false;
  error_ = *failure;
  refreshFooter();
}

}  // namespace tesmo
