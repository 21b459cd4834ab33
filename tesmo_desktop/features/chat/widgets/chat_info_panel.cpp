/*
 * Shows the details of one conversation in a scrolling column that setThread() empties and builds
 * anew. The constructor makes the lasting frame: the scroll area, content_ and the empty column_.
 * setThread() then adds the title bar, the painted channel widgets and the name, and its section
 * and row helpers append the labels below. The same helpers record what they add in sections_ and
 * rows_, so the text can be read back without walking the widgets. The panel doesn't close itself:
 * its button emits closeRequested().
 */
#include "tesmo_desktop/features/chat/widgets/chat_info_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

namespace tesmo {
namespace {

// The channel icon (76 / 34) and the channel badge, painted.
class ChannelHero : public QWidget {
 public:
  ChannelHero(ChatChannel channel, QWidget* parent) : QWidget(parent), channel_(channel) { setFixedHeight(80); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The 76 px square starts 38 px left of the middle to be centred; with 2 px above and below it
    // fills the fixed height of 80.
    paintChannelIcon(p, QRectF(width() / 2.0 - 38, 2, 76, 76), 34, channel_);
  }

 private:
  ChatChannel channel_;
};

class ChannelBadge : public QWidget {
 public:
  ChannelBadge(ChatChannel channel, QWidget* parent) : QWidget(parent), channel_(channel) { setFixedHeight(24); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFont f = chatFont(font(), 8.5, QFont::Bold);
    // Measured with the font it is painted with, so the pill stays centred whatever the length of
    // the label.
    const qreal w = pillWidth(f, channel_.label());
    paintChannelBadge(p, width() / 2.0 - w / 2, height() / 2.0, channel_, f);
  }

 private:
  ChatChannel channel_;
};

}  // namespace

ChatDisplayInfoPanel::ChatDisplayInfoPanel(ChatService* chat, QWidget* parent) : QWidget(parent), chat_(chat) {
  setObjectName(QStringLiteral("chatInfoPanel"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes content_ follow the width of the viewport, so long values wrap; the horizontal scroll
  // bar is off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget(scroll);
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(24, 24, 24, 24);
  column_->setSpacing(10);
  scroll->setWidget(content_);
  outer->addWidget(scroll);
}

QStringList ChatDisplayInfoPanel::rows() const { return rows_; }
QStringList ChatDisplayInfoPanel::sections() const { return sections_; }

void ChatDisplayInfoPanel::setThread(const ChatThread& t) {
  while (QLayoutItem* item = column_->takeAt(0)) {
    // Taking an item out of the layout leaves its widget alive under content_, so the widget is
    // deleted too; spacings and the stretch have none. deleteLater() waits for the event loop,
    // which matters when the call comes from a signal of one of these widgets.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  rows_.clear();
  sections_.clear();
  const AppLocalizations& l10n = AppLocalizations::of(this);
  auto* title = new QHBoxLayout;
  title->addWidget(kitLabel(l10n.chatInfo(), 15, QFont::Bold, ColorRole::textPrimary, content_), 1);
  auto* close = new QToolButton(content_);
  close->setObjectName(QStringLiteral("chatInfoClose"));
  close->setAutoRaise(true);
  close->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
  close->setToolTip(l10n.chatClose());
  connect(close, &QToolButton::clicked, this, &ChatDisplayInfoPanel::closeRequested);
  title->addWidget(close);
  // The title row is wrapped in a widget for the clearing loop above: a bare nested layout has no
  // widget of its own, so its label and button would be left behind at the next call.
  auto* titleBox = new QWidget(content_);
  titleBox->setLayout(title);
  column_->addWidget(titleBox);
  column_->addWidget(new ChannelHero(t.channel, content_));
  auto* name = kitLabel(t.title(), 12, QFont::Bold, ColorRole::textPrimary, content_);
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  column_->addWidget(name);
  column_->addWidget(new ChannelBadge(t.channel, content_));

  auto section = [this](const QString& text) {
    sections_ << text;
    auto* l = kitLabel(text, 8.5, QFont::Bold, ColorRole::textMuted, content_);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    l->setFont(f);
    column_->addSpacing(8);
    column_->addWidget(l);
  };
  auto row = [this](const QString& label, const QString& value) {
    // An empty or whitespace-only value becomes a dash, so its row keeps its place; other values
    // are shown untrimmed.
    const QString shown = value.trimmed().isEmpty() ? QStringLiteral("-") : value;
    rows_ << label + QStringLiteral(": ") + shown;
    column_->addWidget(kitLabel(label, 9, QFont::Bold, ColorRole::textMuted, content_));
    auto* v = kitLabel(shown, 10, QFont::Normal, ColorRole::textPrimary, content_);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column_->addWidget(v);
  };
  const QString website = rawThreadValue(t, {QStringLiteral("currentUrl"), QStringLiteral("currenturl"), QStringLiteral("website")});
  const QString country =
      rawThreadValue(t, {QStringLiteral("locationCountry"), QStringLiteral("location_country"), QStringLiteral("country")});
  const QString rating = rawThreadValue(t, {QStringLiteral("ratings"), QStringLiteral("rating")});
  section(l10n.chatInfoIdentity());
  row(l10n.chatClientId(), t.clientId);
  // Website, phone, address and country get a row when they have a value; client id and email have
  // one in either case.
  if (!website.isEmpty()) row(l10n.chatInfoWebsite(), website);
  row(l10n.chatEmail(), t.email);
  if (!t.phone.isEmpty()) row(l10n.chatPhone(), t.phone);
  if (!t.ip.isEmpty()) row(l10n.chatIpAddress(), t.ip);
  if (!country.isEmpty()) row(l10n.chatInfoCountry(), country);
  if (t.updatedAt) row(l10n.chatInfoLatestUpdate(), chatTimestamp(t.updatedAt, l10n.localeName()));
  section(l10n.chatInfoStatus());
  row(l10n.chatStatus(), t.roomStatus.label());
  // chat_ becomes null when the service is destroyed; the row then gets an empty value and shows
  // the dash.
  row(l10n.chatQueues(), chat_ ? chat_->queueLabelFor(t) : QString());
  row(l10n.chatAssignedAgents(), chat_ ? chat_->displayAssignedAgents(t).join(QStringLiteral(", ")) : QString());
  if (!rating.isEmpty()) {
    section(l10n.chatInfoFeedback());
    row(l10n.chatInfoRating(), rating);
  }
  // Takes the spare height, so a short column stays packed at the top.
  column_->addStretch(1);
}

}  // namespace tesmo
