/*
 * Builds a two-panel form from translated strings, then measures whether those strings fit their
 * widgets and can be drawn. buildSampleForm() fills both panels through the small helpers, which
 * give each text widget an object name; the two checks put that name in front of every text they
 * report. showFitted() has to run before clippedTexts(), because that check reads real widget
 * sizes and skips what is not visible. textsWithMissingGlyphs() needs only each widget's text and
 * font. The form is display only: no signal is connected.
 */
#include "tests/l10n/sample_form.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGlyphRun>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QVBoxLayout>

namespace l10ntest {

namespace {

// A zero pointSizeDelta leaves the default size alone; otherwise it is added, so 5 turns a 9 point
// font into 14. Without wrap the text must fit on one line.
QLabel* label(const QString& text, const char* name, bool wrap = false, int pointSizeDelta = 0, bool bold = false) {
  auto* l = new QLabel(text);
  l->setObjectName(QLatin1String(name));
  l->setWordWrap(wrap);
  QFont f = l->font();
  if (pointSizeDelta) f.setPointSize(f.pointSize() + pointSizeDelta);
  f.setBold(bold);
  l->setFont(f);
  return l;
}

// text() on the result returns the doubled form, so a reported string holding "&" shows up as
// "&&".
QPushButton* button(const QString& text, const char* name, bool primary = false) {
  // A button shows "&" only when doubled (a single one marks the keyboard mnemonic).
  auto* b = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
  b->setObjectName(QLatin1String(name));
  if (primary) b->setDefault(true);
  return b;
}

QLineEdit* field(const QString& placeholder, const char* name, bool password = false) {
  auto* e = new QLineEdit;
  e->setObjectName(QLatin1String(name));
  e->setPlaceholderText(placeholder);
  if (password) e->setEchoMode(QLineEdit::Password);
  return e;
}

// The fixed width is what makes the fit checks meaningful: a long text cannot widen the panel, so
// it has to wrap or be cut.
QFrame* panel(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::StyledPanel);
  f->setFixedWidth(kPanelWidth);
  return f;
}

}  // namespace

// With a null parent the caller owns the returned widget and everything in it. Object names repeat
// the name of the localisation method, so a reported clipping leads straight to the string; only
// the joined "counts" label differs.
QWidget* buildSampleForm(const tesmo::AppLocalizations& l, QWidget* parent) {
  auto* root = new QWidget(parent);
  root->setWindowTitle(QStringLiteral("Tesmo — %1").arg(l.localeName()));
  auto* row = new QHBoxLayout(root);

  // The sign-in screen.
  auto* login = panel(root);
  auto* lv = new QVBoxLayout(login);
  lv->addWidget(label(l.loginWelcome(), "loginWelcome", true, 5, true));
  lv->addWidget(label(l.loginSubtitleNew(), "loginSubtitleNew", true));
  lv->addSpacing(8);
  lv->addWidget(label(l.loginHostLabel(), "loginHostLabel"));
  lv->addWidget(field(l.loginHostHint(), "loginHostHint"));
  lv->addWidget(label(l.loginUsernameLabel(), "loginUsernameLabel"));
  lv->addWidget(field(l.loginUsernameHint(), "loginUsernameHint"));
  lv->addWidget(label(l.loginPasswordLabel(), "loginPasswordLabel"));
  lv->addWidget(field(l.loginPasswordHint(), "loginPasswordHint", true));
  lv->addWidget(label(l.loginError(l.transferUnavailable()), "loginError", true));
  lv->addWidget(button(l.loginSignInButton(), "loginSignInButton", true));
  lv->addWidget(button(l.loginJoinMeetingButton(), "loginJoinMeetingButton"));
  lv->addSpacing(8);
  lv->addWidget(label(l.telHandlerPromptTitle(), "telHandlerPromptTitle", true, 1, true));
  lv->addWidget(label(l.telHandlerPromptBody(), "telHandlerPromptBody", true));
  auto* prompt = new QHBoxLayout;
  prompt->addWidget(button(l.telHandlerPromptDecline(), "telHandlerPromptDecline"));
  prompt->addWidget(button(l.telHandlerPromptAccept(), "telHandlerPromptAccept", true));
  // The two buttons have no parent until this call, which hands the nested layout and its widgets
  // to the login panel.
  lv->addLayout(prompt);
  lv->addStretch();
  row->addWidget(login);

  // The call screen of the compact window.
  auto* call = panel(root);
  auto* cv = new QVBoxLayout(call);
  cv->addWidget(label(l.callStatusIncoming(), "callStatusIncoming", false, 3, true));
  cv->addWidget(label(l.callQueueFallback(QStringLiteral("Support")), "callQueueFallback"));
  cv->addWidget(label(l.attendedInProgress(), "attendedInProgress", true));
  cv->addWidget(label(l.attendedTalkingTo(QStringLiteral("Ann Lee")), "attendedTalkingTo"));
  auto* grid = new QGridLayout;
  const QList<QPair<QString, const char*>> actions = {
      {l.callActionAnswer(), "callActionAnswer"},     {l.callActionDecline(), "callActionDecline"},
      {l.callActionHold(), "callActionHold"},         {l.callActionMute(), "callActionMute"},
      {l.callActionKeypad(), "callActionKeypad"},     {l.callActionSpeaker(), "callActionSpeaker"},
      {l.callActionTransfer(), "callActionTransfer"}, {l.callActionConference(), "callActionConference"},
      {l.callActionHangUp(), "callActionHangUp"}};
  // Fills three columns row by row: index 5, the speaker button, lands in row 1, column 2. Three
  // buttons thus share one panel's width, which makes this the tightest spot for long
  // translations.
  for (int i = 0; i < actions.size(); ++i) grid->addWidget(button(actions[i].first, actions[i].second), i / 3, i % 3);
  cv->addLayout(grid);
  cv->addWidget(button(l.attendedComplete(), "attendedComplete", true));
  cv->addWidget(button(l.attendedCancel(), "attendedCancel"));
  cv->addWidget(label(l.attendedCompleteHint(), "attendedCompleteHint", true));
  cv->addSpacing(8);
  cv->addWidget(label(l.updateAvailable(QStringLiteral("9.3.0")), "updateAvailable", true, 0, true));
  auto* update = new QHBoxLayout;
  update->addWidget(button(l.updateDownloadInstall(), "updateDownloadInstall", true));
  update->addWidget(button(l.updateRetry(), "updateRetry"));
  cv->addLayout(update);
  cv->addWidget(button(l.updateInstallRelaunch(), "updateInstallRelaunch"));
  cv->addWidget(label(l.bannerNotificationsBlocked(), "bannerNotificationsBlocked", true));
  cv->addWidget(label(l.dashboardQueuesMonitored(5) + QStringLiteral(" · ") + l.voicemailsNewBadge(3), "counts"));
  cv->addStretch();
  row->addWidget(call);
  return root;
}

void showFitted(QWidget* form) {
  form->show();
  form->adjustSize();
  // adjustSize() may limit a window by the screen's size, leaving wrapped labels too short. The
  // height is therefore raised to what the layout needs at the final width, and never lowered.
  if (QLayout* layout = form->layout(); layout && layout->hasHeightForWidth())
    form->resize(form->width(), std::max(form->height(), layout->totalHeightForWidth(form->width())));
}

// Searches all descendants but not root itself. A form that was never shown yields an empty list,
// the same as one where everything fits.
QStringList clippedTexts(const QWidget* root) {
  QStringList out;
  for (const QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QString name = w->objectName();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
      if (b->width() < b->sizeHint().width()) out << name + QStringLiteral(": ") + b->text();
    } else if (auto* l = qobject_cast<const QLabel*>(w)) {
      // A wrapped label needs enough height for its lines at the current width, and enough width
      // for its longest unbreakable piece. Height alone would miss a long compound word cut at the
      // side.
      const bool fits = l->wordWrap() ? l->height() >= l->heightForWidth(l->width()) && l->width() >= l->minimumSizeHint().width()
                                      : l->width() >= l->sizeHint().width();
      if (!fits) out << name + QStringLiteral(": ") + l->text();
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
      // Room for the placeholder inside the frame and the text margins.
      const int room = e->width() - 2 * 6;
      // A field 200 pixels wide leaves 188 for the placeholder; a text of exactly 188 still
      // passes.
      if (e->fontMetrics().horizontalAdvance(e->placeholderText()) > room) out << name + QStringLiteral(": ") + e->placeholderText();
    }
  }
  return out;
}

// Lays out each text in its widget's own font and looks for glyph index 0, which fonts reserve for
// characters they lack. Hidden widgets are checked too.
QStringList textsWithMissingGlyphs(const QWidget* root) {
  QStringList out;
  for (const QWidget* w : root->findChildren<QWidget*>()) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
    else if (auto* e = qobject_cast<const QLineEdit*>(w)) text = e->placeholderText();
    if (text.isEmpty()) continue;
    QTextLayout layout(text, w->font());
    // glyphRuns() returns nothing until lines exist, so the loop creates them until the text is
    // used up.
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (run.glyphIndexes().contains(0)) {
        // One missing glyph is enough: the break keeps a widget from being listed once per run.
        out << w->objectName() + QStringLiteral(": ") + text;
        break;
      }
    }
  }
  return out;
}

}  // namespace l10ntest
