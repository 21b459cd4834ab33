/*
 * Turns a category tab, a search text and a skin tone into one list of emoji strings, which a
 * painted grid shows and hit-tests. The setters store their part of that state and call refresh(),
 * which rebuilds the list and hands it to the grid. A click travels back from the grid to
 * choose(), which records the emoji in the process-wide recent list and then emits the signal.
 * Recent entries are finished strings with the tone already applied, so a later tone change leaves
 * them as they are.
 */
#include "tesmo_desktop/features/chat/widgets/chat_emoji_picker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/placeholder_tip.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {

namespace {
// Built on first use and returned by reference, so callers change the one shared list in place.
QStringList& recentList() {
  static QStringList list;
  return list;
}
constexpr int kCell = 36;
}  // namespace

// The grid: painted cells, 8 per row; a click chooses the emoji under the pointer.
class EmojiGrid : public QWidget {
 public:
  explicit EmojiGrid(ChatEmojiPicker* picker) : QWidget(picker), picker_(picker) {
    setObjectName(QStringLiteral("chatEmojiGrid"));
    // Without tracking, move events arrive only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
  }
  void setEmojis(const QStringList& emojis) {
    emojis_ = emojis;
    // Rounds up: 9 emojis give (9 + 7) / 8 = 2 rows. An empty list still gets the height of one
    // row below.
    const int rows = int((emojis_.size() + ChatEmojiPicker::kColumns - 1) / ChatEmojiPicker::kColumns);
    setFixedSize(ChatEmojiPicker::kColumns * kCell, std::max(1, rows) * kCell);
    // The old index may point at another emoji or past the end of the new list.
    hover_ = -1;
    update();
  }
  const QStringList& emojis() const { return emojis_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(22);
    p.setFont(f);
    for (int i = 0; i < emojis_.size(); ++i) {
      const QRect cell((i % ChatEmojiPicker::kColumns) * kCell, (i / ChatEmojiPicker::kColumns) * kCell, kCell, kCell);
      if (i == hover_) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.14));
        p.drawRoundedRect(QRectF(cell).adjusted(2, 2, -2, -2), 8, 8);
      }
      // Set again for each cell, because the hover branch leaves the painter with no pen and the
      // text would vanish.
      p.setPen(AppColors::textPrimaryOf());
      p.drawText(cell, Qt::AlignCenter, emojis_[i]);
    }
  }
  // Index of the emoji at pos, or -1 outside the filled cells. With 36 px cells, (80, 40) is row
  // 1, column 2, so index 10.
  int at(const QPoint& pos) const {
    // Integer division rounds toward zero, so a slightly negative position would otherwise count
    // as the first row or column.
    if (pos.x() < 0 || pos.y() < 0) return -1;
    const int i = (pos.y() / kCell) * ChatEmojiPicker::kColumns + pos.x() / kCell;
    // The width check keeps a point right of the last column from being taken for the first cell
    // of the next row.
    return pos.x() < ChatEmojiPicker::kColumns * kCell && i < emojis_.size() ? i : -1;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const int h = at(e->position().toPoint());
    if (h != hover_) {
      hover_ = h;
      setCursor(h >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
      update();
    }
  }
  void leaveEvent(QEvent*) override {
    hover_ = -1;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const int i = at(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i >= 0) picker_->choose(emojis_[i]);
  }

 private:
  ChatEmojiPicker* picker_;
  QStringList emojis_;
  int hover_ = -1;
};

// Entries without tones and tones outside 1 to 5 come back unchanged. Otherwise the entry's emoji
// must not be empty, since its first character is read.
QString ChatEmojiPicker::withSkinTone(const EmojiEntry& entry, int tone) {
  if (!entry.skinTone || tone < 1 || tone > 5) return entry.emoji;
  // U+1F3FB to U+1F3FF, after the first code point (before any ZWJ part or variation selector).
  const char32_t modifier = char32_t(0x1F3FA + tone);
  const QString mod = QString::fromUcs4(&modifier, 1);
  QString base = entry.emoji;
  base.remove(QChar(0xFE0F));
  // A code point above U+FFFF takes two UTF-16 units: the modifier goes after unit 2 for U+1F44B,
  // but after unit 1 for U+270B.
  const int firstLen = base.at(0).isHighSurrogate() ? 2 : 1;
  return base.left(firstLen) + mod + base.mid(firstLen);
}

QStringList ChatEmojiPicker::recent() { return recentList(); }

// Moves a known emoji to the front instead of listing it twice: A, B, C becomes C, A, B when C is
// used. Past kMaxRecent the oldest entries drop off the end.
void ChatEmojiPicker::noteUsed(const QString& emoji) {
  QStringList& list = recentList();
  list.removeAll(emoji);
  list.prepend(emoji);
  while (list.size() > kMaxRecent) list.removeLast();
}

void ChatEmojiPicker::clearRecent() { recentList().clear(); }

ChatEmojiPicker::ChatEmojiPicker(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chatEmojiPicker"));
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_StyledBackground, true);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(8, 6, 8, 6);
  col->setSpacing(4);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(2);
  tabs_ = new QButtonGroup(this);
  tabs_->setExclusive(true);
  auto addTab = [&](const QString& icon, int id) {
    auto* b = new QToolButton(this);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setIcon(appIcon(icon, ColorRole::textMuted));
    b->setIconSize(QSize(18, 18));
    b->setObjectName(QStringLiteral("chatEmojiTab%1").arg(id + 1));
    // Button ids are the category index plus 1, because QButtonGroup takes an id of -1 as a
    // request to assign one itself. Recent (-1) thus becomes 0.
    tabs_->addButton(b, id + 1);
    bar->addWidget(b);
  };
  addTab(QStringLiteral("history"), -1);
  for (int i = 0; i < categories().size(); ++i) addTab(categories()[i].icon, i);
  bar->addStretch(1);
  tone_ = new QToolButton(this);
  tone_->setObjectName(QStringLiteral("chatEmojiSkinTone"));
  tone_->setAutoRaise(true);
  tone_->setText(QString::fromUtf8("👋"));
  tone_->setPopupMode(QToolButton::InstantPopup);
  auto* toneMenu = new QMenu(tone_);
  for (int t = 0; t <= 5; ++t) {
    const QString sample = withSkinTone({QString::fromUtf8("👋"), {}, true}, t);
    toneMenu->addAction(sample, this, [this, t] { setSkinTone(t); });
  }
  tone_->setMenu(toneMenu);
  bar->addWidget(tone_);
  auto* back = new QToolButton(this);
  back->setObjectName(QStringLiteral("chatEmojiBackspace"));
  back->setAutoRaise(true);
  back->setIcon(appIcon(QStringLiteral("backspace_outlined"), ColorRole::textMuted));
  connect(back, &QToolButton::clicked, this, &ChatEmojiPicker::backspacePressed);
  bar->addWidget(back);
  col->addLayout(bar);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("chatEmojiSearch"));
  search_->setClearButtonEnabled(true);
  showCutPlaceholderAsTooltip(search_);
  // The search text must stay untouched until grid_ is created below, as a change runs refresh(),
  // which uses the grid.
  connect(search_, &QLineEdit::textChanged, this, &ChatEmojiPicker::setSearch);
  col->addWidget(search_);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  grid_ = new EmojiGrid(this);
  scroll_->setWidget(grid_);
  scroll_->viewport()->setAutoFillBackground(false);
  col->addWidget(scroll_, 1);

  connect(tabs_, &QButtonGroup::idClicked, this, [this](int id) {
    // Cleared first, since a remaining query would take precedence over the clicked category in
    // refresh().
    search_->clear();
    setCategory(id - 1);
  });
  followLanguage(this, [this, back](const AppLocalizations& l10n) {
    search_->setPlaceholderText(l10n.chatEmojiSearch());
    tone_->setToolTip(l10n.chatEmojiSkinTone());
    back->setToolTip(l10n.chatEmojiBackspace());
    if (auto* b = tabs_->button(0)) b->setToolTip(l10n.chatEmojiRecent());
  });
  // Recently used emojis are shown first; with none yet, the first category.
  setCategory(recent().isEmpty() ? 0 : -1);
}

// Leaves the query alone, so during a search only the checked tab changes and the grid keeps
// showing the matches.
void ChatEmojiPicker::setCategory(int index) {
  category_ = index;
  if (auto* b = tabs_->button(index + 1)) b->setChecked(true);
  refresh();
}

void ChatEmojiPicker::setSearch(const QString& text) {
  query_ = text.trimmed().toLower();
  refresh();
}

void ChatEmojiPicker::setSkinTone(int tone) {
  tone_value_ = std::clamp(tone, 0, 5);
  tone_->setText(withSkinTone({QString::fromUtf8("👋"), {}, true}, tone_value_));
  refresh();
}

QStringList ChatEmojiPicker::shown() const { return grid_->emojis(); }

// A query searches all categories and overrides the selected one; an index past the last category
// gives an empty grid.
void ChatEmojiPicker::refresh() {
  QStringList out;
  if (!query_.isEmpty()) {
    for (const EmojiCategory& c : categories()) {
      for (const EmojiEntry& e : c.entries) {
        if (e.name.contains(query_)) out << withSkinTone(e, tone_value_);
      }
    }
  } else if (category_ < 0) {
    out = recent();
  } else if (category_ < categories().size()) {
    for (const EmojiEntry& e : categories()[category_].entries) out << withSkinTone(e, tone_value_);
  }
  grid_->setEmojis(out);
}

// The category reported is that of the selected tab, even if a search found the emoji elsewhere,
// and is empty for the recent tab. The grid is not refreshed here, so an open recent view keeps
// its order until the next refresh().
void ChatEmojiPicker::choose(const QString& emoji) {
  QString category;
  if (category_ >= 0 && category_ < categories().size()) category = categories()[category_].name;
  noteUsed(emoji);
  Q_EMIT emojiSelected(category, emoji);
}

}  // namespace tesmo
