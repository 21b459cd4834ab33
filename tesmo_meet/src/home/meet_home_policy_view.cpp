/*
 * Shows the policy the next meeting starts with as a collapsible card and writes the host's
 * choices back into the shared home state. The constructor builds one row per available policy
 * field and names its control after the field's key; rebuild() later finds the controls by those
 * names and sets them from the state. A user's choice goes the other way: the handler applies one
 * value to the current policy and hands the result to the state, whose changed() signal leads back
 * to rebuild(). Texts are filled in apart from the building, so a change of language needs no new
 * rows.
 */
#include "tesmo_meet/src/home/meet_home_policy_view.h"
#include "tesmo_meet/src/views/meet_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"

namespace tesmo::meet {

namespace {

// The policy rows are written in English once for the whole program; they are shown in the
// language of the moment.
QString shown(const QString& english) { return meetText(english.toUtf8().constData()); }

// A choice whose value is not a number counts as 0 here and keeps its own label, as do the counts
// of two and below.
QString choiceText(const MeetPolicyField& field, const MeetPolicyChoice& choice) {
  // The join sound's counts past two read "3 times" and so on.
  if (field.key == QLatin1String("joinRequestSoundRepeats") && choice.value.toInt() >= 3)
    return meetText("%1 times", choice.value.toInt());
  return shown(choice.label);
}

}  // namespace

QString meetPolicySummary(const MeetMediaPolicy& policy) {
  QStringList items;
  if (policy.cameraLocked) items << meetText("cameras locked");
  if (policy.microphoneLocked) items << meetText("microphones locked");
  // Hiding has more than an on and an off value; whatever differs from off counts as hidden.
  if (policy.hideParticipantNames != MeetNameVisibility::off) items << meetText("names hidden");
  if (policy.chatLocked) items << meetText("chat restricted");
  if (policy.whiteboardLocked) items << meetText("whiteboard restricted");
  if (policy.autoAdmit) items << meetText("admitting everyone");
  if (items.isEmpty()) return meetText("Everyone can use their camera and microphone, and names are visible.");
  QString text = items.join(QStringLiteral(" \u00B7 "));
  // The items are in lower case so that they can follow one another; the first letter is raised
  // after joining. Hidden names with automatic admission read "Names hidden · admitting everyone."
  text[0] = text[0].toUpper();
  return text + QLatin1Char('.');
}

MeetHomePolicyDisclosure::MeetHomePolicyDisclosure(MeetHomeState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetHomePolicy"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  header_ = new QToolButton(this);
  header_->setObjectName(QStringLiteral("meetHomePolicyHeader"));
  header_->setCheckable(true);
  header_->setAutoRaise(true);
  header_->setCursor(Qt::PointingHandCursor);
  header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  header_->setMinimumHeight(52);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(4, 4, 4, 4);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = meetPlainLabel(QString(), header_, 14, true);
  summary_ = meetPlainLabel(QString(), header_, 12);
  summary_->setObjectName(QStringLiteral("meetHomePolicySummary"));
  chevron_ = meetPlainLabel(QString(), header_, 14);
  // The labels lie on top of the button; without this they would take the clicks and the hover
  // meant for the header.
  for (QLabel* l : {title_, summary_, chevron_}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(title_);
  texts->addWidget(summary_);
  row->addLayout(texts, 1);
  row->addWidget(chevron_);
  // clicked comes from the user, not from setChecked(), so rebuild() can set the header's checked
  // state without calling setExpanded() again.
  connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  column->addWidget(header_);

  body_ = new QWidget(this);
  auto* rows = new QVBoxLayout(body_);
  rows->setContentsMargins(4, 0, 4, 4);
  rows->setSpacing(6);
  // The handlers hold this guarded pointer rather than the state itself: it turns null when the
  // state is destroyed, and the handlers then do nothing.
  QPointer<MeetHomeState> home(state_);
  // Each writes one of the rows' texts again in the language of the moment.
  QList<std::function<void()>> retexts;
  // Chat and whiteboard rows only where the server offers them; every other row always.
  auto available = [home](const QString& feature) {
    // Asked once, while the rows are built; a null state leaves the chat and whiteboard rows out.
    if (feature == QLatin1String("chat") || feature == QLatin1String("whiteboard")) return home && home->supports(feature);
    return true;
  };
  for (const MeetPolicyField& field : meetPolicyFieldsFor(available)) {
    keys_ << field.key;
    if (field.control == MeetPolicyControl::toggle) {
      auto* box = new QCheckBox(body_);
      retexts << [box, field] { box->setText(shown(field.label)); };
      // rebuild() looks the control up by this name, so the prefix has to be the same in both
      // places and in the combo boxes below.
      box->setObjectName(QStringLiteral("meet_lobby_policy_") + field.key);
      rows->addWidget(box);
      connect(box, &QCheckBox::toggled, this, [home, field](bool on) {
        // apply() gets the whole current policy and one new value, and its result replaces the
        // policy as a whole, so the other fields keep what they had.
        if (home && !home->busy()) home->setPolicy(field.apply(home->policy(), QJsonValue(on)));
      });
      if (field.help && !field.help->isEmpty()) {
        QLabel* help = meetPlainLabel(QString(), body_, 12);
        retexts << [help, field] { help->setText(shown(*field.help)); };
        help->setContentsMargins(24, 0, 0, 0);
        muted_ << help;
        rows->addWidget(help);
      }
      continue;
    }
    rows->addSpacing(12);
    auto* label = new MeetLobbySectionLabel(QString(), body_);
    rows->addWidget(label);
    auto* combo = new QComboBox(body_);
    combo->setObjectName(QStringLiteral("meet_lobby_policy_") + field.key);
    // Items start with a value and no text. The texts are set later by index, so the items must
    // stay in the order of field.choices.
    for (const MeetPolicyChoice& choice : field.choices) combo->addItem(QString(), choice.value.toVariant());
    retexts << [label, combo, field] {
      label->setSectionText(shown(field.label));
      combo->setAccessibleName(shown(field.label));
      for (int i = 0; i < field.choices.size() && i < combo->count(); ++i) combo->setItemText(i, choiceText(field, field.choices[i]));
    };
    rows->addWidget(combo);
    // activated reports a user's choice alone; setting the index from code does not bring a value
    // back to the state.
    connect(combo, &QComboBox::activated, this, [home, field, combo](int index) {
      if (!home || index < 0) return;
      home->setPolicy(field.apply(home->policy(), QJsonValue::fromVariant(combo->itemData(index))));
    });
    if (field.help && !field.help->isEmpty()) {
      rows->addSpacing(6);
      QLabel* help = meetPlainLabel(QString(), body_, 12);
      retexts << [help, field] { help->setText(shown(*field.help)); };
      muted_ << help;
      rows->addWidget(help);
    }
  }
  rows->addSpacing(6);
  QLabel* note = meetPlainLabel(QString(), body_, 12);
  muted_ << note;
  rows->addWidget(note);
  column->addWidget(body_);

  if (state_) connect(state_, &MeetHomeState::changed, this, &MeetHomePolicyDisclosure::rebuild);
  // Has to come after the rows are built, since it walks muted_ and the check boxes found under
  // body_.
  applyColors();
  followMeetTexts(this, [this, retexts, note] {
    header_->setAccessibleName(meetText("Meeting controls"));
    title_->setText(meetText("Meeting controls"));
    note->setText(meetText("You and your co-hosts always see real names in the participants panel."));
    for (const auto& retext : retexts) retext();
    // The summary is put together in rebuild() from translated parts, so it too has to be made
    // again after a change of language.
    rebuild();
  });
}

void MeetHomePolicyDisclosure::setExpanded(bool open) {
  expanded_ = open;
  rebuild();
}

QString MeetHomePolicyDisclosure::summary() const { return summary_->text(); }

// The colors are asked for this widget, so they are read again when its palette or its parent
// changes.
void MeetHomePolicyDisclosure::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetHomePolicyDisclosure::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  const QString muted = QStringLiteral("color: %1;").arg(QColor(colors.textMuted).name());
  header_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: transparent; }"
                                        "QToolButton:hover { background: %1; }")
                             .arg(QColor(colors.controlFill).name()));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colors.text).name()));
  summary_->setStyleSheet(muted);
  chevron_->setStyleSheet(muted);
  for (QLabel* l : std::as_const(muted_)) l->setStyleSheet(muted);
  for (QCheckBox* box : body_->findChildren<QCheckBox*>())
    box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: 600; }").arg(QColor(colors.text).name()));
}

// Carries values from the state to the controls, never back. It runs after a change of the state,
// of the expansion and of the language.
void MeetHomePolicyDisclosure::rebuild() {
  if (!state_) return;
  const MeetMediaPolicy& policy = state_->policy();
  summary_->setText(meetPolicySummary(policy));
  header_->setChecked(expanded_);
  chevron_->setText(expanded_ ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
  body_->setVisible(expanded_);
  // Goes through the full table, not just the rows built; a field without a row finds neither
  // control and is passed over.
  for (const MeetPolicyField& field : kMeetPolicyFields()) {
    const QString name = QStringLiteral("meet_lobby_policy_") + field.key;
    const QJsonValue value = field.read(policy);
    if (auto* box = body_->findChild<QCheckBox*>(name)) {
      // setChecked() emits toggled, whose handler would write the policy back and cause another
      // rebuild() from within this one.
      const QSignalBlocker block(box);
      box->setChecked(value == QJsonValue(true));
      // A switch does nothing while a start is on its way.
      box->setEnabled(!state_->busy());
    } else if (auto* combo = body_->findChild<QComboBox*>(name)) {
      const QSignalBlocker block(combo);
      // findData() gives -1 for a value that is none of the choices, which leaves the box with
      // nothing selected.
      combo->setCurrentIndex(combo->findData(value.toVariant()));
    }
  }
}

}  // namespace tesmo::meet
