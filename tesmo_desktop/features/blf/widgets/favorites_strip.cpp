/*
 * Builds the favourites block and refills it whenever its content may have changed. The
 * constructor makes the fixed frame once: a title, a count and a glass panel around an empty flow
 * layout. rebuild() then discards the tiles and makes new ones, so a tile is not updated in place.
 * It runs at construction, from the language callback, when the service reports a change, and when
 * the presence of a favourite changes. Clicks leave through the two functions given to the
 * constructor.
 */
#include "tesmo_desktop/features/blf/widgets/favorites_strip.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/flow_layout.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/blf/models/team_presence.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/people_paint.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// A tile 76 wide: a round picture (a person's initials with the presence dot, or the groups
// icon), a caption and, for a person, the extension.
class Tile : public QAbstractButton {
 public:
  // The caption is kept as the button's text. The dot decides the kind of tile: a colour gives a
  // person's initials, nullopt gives the groups icon.
  Tile(QString caption, QString extension, std::optional<QColor> dot, QWidget* parent)
      : QAbstractButton(parent), extension_(std::move(extension)), dot_(dot) {
    setText(caption);
    setAccessibleName(caption);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    drawsOwnFocusRing(this);
    // Makes Qt repaint the tile on enter and leave; paintEvent reads underMouse() and would
    // otherwise show a stale hover tint.
    setAttribute(Qt::WA_Hover);
    // The offsets in paintEvent are laid out for this size: picture from y 4 to 56, caption 60 to
    // 76, extension 76 to 90.
    setFixedSize(76, 96);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.06));
      p.drawRoundedRect(rect(), 10, 10);
    }
    // Centres the picture: (76 - 52) / 2 leaves 12 px on either side.
    const QRectF avatar((width() - 52) / 2.0, 4, 52, 52);
    QFont f = font();
    if (dot_) {
      f.setPointSizeF(14 * AppTheme::textScale());
      f.setWeight(QFont::DemiBold);
      paintInitialsDisc(p, avatar, contactInitials(text(), extension_), f);
      paintPresenceDot(p, avatar, *dot_);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::brand(), AppColors::isDark() ? 0.28 : 0.14));
      p.drawEllipse(avatar);
      // An inset of 14 on each side of the 52 px disc leaves a 24 px icon.
      paintAppIcon(p, avatar.adjusted(14, 14, -14, -14), QStringLiteral("groups"), AppColors::brand());
    }
    f.setPointSizeF(11 * AppTheme::textScale());
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(AppColors::textPrimaryOf());
    p.drawText(QRectF(0, 60, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(text(), Qt::ElideRight, width()));
    if (!extension_.isEmpty()) {
      f.setPointSizeF(9.5 * AppTheme::textScale());
      f.setWeight(QFont::Normal);
      p.setFont(f);
      p.setPen(AppColors::textMutedOf());
      p.drawText(QRectF(0, 76, width(), 14), Qt::AlignHCenter | Qt::AlignVCenter, extension_);
    }
    if (hasFocus()) paintFocusRing(p, rect(), 10);
  }

 private:
  QString extension_;
  std::optional<QColor> dot_;
};

}  // namespace

FavoritesStrip::FavoritesStrip(BlfService* blf, QString domain, std::function<void(const QString&)> call,
                               std::function<void()> openDirectory, QWidget* parent)
    : QWidget(parent), blf_(blf), domain_(std::move(domain)), call_(std::move(call)), openDirectory_(std::move(openDirectory)) {
  setObjectName(QStringLiteral("favoritesStrip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* title = kitLabel(QString(), 15, QFont::Bold, ColorRole::textPrimary, this);
  title->setObjectName(QStringLiteral("favoritesTitle"));
  column->addWidget(title);
  auto* count = kitLabel(QString(), 11, QFont::Normal, ColorRole::textMuted, this);
  count->setObjectName(QStringLiteral("favoritesCount"));
  column->addWidget(count);
  column->addSpacing(8);
  auto* panel = new GlassPanel(GlassPanelStyle{}, this);
  tiles_ = new QWidget;
  tiles_->setObjectName(QStringLiteral("favoritesTiles"));
  new FlowLayout(tiles_, 6, 6);
  tiles_->layout()->setContentsMargins(12, 12, 12, 12);
  panel->setChild(tiles_);
  column->addWidget(panel);
  if (blf) {
    connect(blf, &BlfService::changed, this, &FavoritesStrip::rebuild);
    // One rebuild redraws every tile, so the loop returns at the first favourite in the batch.
    // Changes that touch no favourite cost only the lookups.
    connect(blf, &BlfService::presenceChanged, this, [this](const QStringList& extensions) {
      for (const QString& ext : extensions) {
        if (blf_ && blf_->isFavorite(ext)) return rebuild();
      }
    });
  }
  followLanguage(this, [this](const AppLocalizations&) { rebuild(); });
  rebuild();
}

void FavoritesStrip::rebuild() {
  // Without a language scope the titles stay empty and no tiles are made; a later call fills them
  // in.
  if (!AppLocalizationsScope::find(this)) return;  // built once the strip is under the window's language
  const AppLocalizations& l10n = AppLocalizations::of(this);
  QLayout* layout = tiles_->layout();
  // takeAt hands over the layout item, which must be deleted here, while the widget it held still
  // belongs to tiles_. The widget is deleted later because a rebuild may be running inside that
  // tile's own click handler, and hidden now so that it does not show beneath the new tiles.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const QList<QVariantMap> favorites = blf_ ? blf_->favoriteExtensions() : QList<QVariantMap>();
  // Both labels are looked up by the object names set in the constructor. The results are used
  // unchecked, so the names must be changed in both places together.
  findChild<QLabel*>(QStringLiteral("favoritesTitle"))->setText(l10n.teamFilterFavorites());
  findChild<QLabel*>(QStringLiteral("favoritesCount"))->setText(l10n.favoritesCount(favorites.size()));
  for (const QVariantMap& row : favorites) {
    const QString ext = asText(row.value(QStringLiteral("extension"))).trimmed();
    const QString name = blf_->displayName(ext);
    // The first word of the name, or the extension when the name is blank: "Anna Maria Berg" gives
    // "Anna".
    const QString first = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).value(0, ext);
    // The tile stores the presence colour as it is now, which is why a presence change needs a
    // rebuild.
    auto* tile = new Tile(first, ext, teamPresenceFor(blf_->presencePtr(ext), l10n).color, tiles_);
    tile->setObjectName(QStringLiteral("favoriteTile"));
    tile->setToolTip(l10n.teamCallPerson(QStringLiteral("%1 (%2)").arg(name, ext)));
    // The extension is captured by value, since the loop's variables are gone by the time of the
    // click.
    connect(tile, &QAbstractButton::clicked, this, [this, ext] {
      if (call_) call_(ext);
    });
    layout->addWidget(tile);
  }
  // Made on every rebuild, after the favourites, so the directory can be reached even when there
  // are none or the service is gone.
  auto* all = new Tile(l10n.teamFilterAll(), QString(), std::nullopt, tiles_);
  all->setObjectName(QStringLiteral("favoritesAll"));
  all->setToolTip(l10n.favoritesAllTooltip());
  connect(all, &QAbstractButton::clicked, this, [this] {
    if (openDirectory_) openDirectory_();
  });
  layout->addWidget(all);
  // The hint follows the All tile in the same flow layout and is cleared with the tiles on the
  // next rebuild.
  if (favorites.isEmpty()) {
    auto* hint = kitLabel(l10n.favoritesEmpty(), 12, QFont::Normal, ColorRole::textMuted, tiles_);
    hint->setObjectName(QStringLiteral("favoritesHint"));
    hint->setWordWrap(true);
    hint->setMaximumWidth(320);
    layout->addWidget(hint);
  }
}

}  // namespace tesmo
