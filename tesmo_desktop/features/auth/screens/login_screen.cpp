#include "tesmo_desktop/features/auth/screens/login_screen.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "tesmo_desktop/core/services/theme_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/branded_logo.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"
#include "tesmo_desktop/core/widgets/kit_text.h"

namespace tesmo {

LoginScreen::LoginScreen(const AppServices& services, std::function<void()> onAutoLoginChecked, QWidget* parent)
    : QWidget(parent), services_(services), onAutoLoginChecked_(std::move(onAutoLoginChecked)) {
  setObjectName(QStringLiteral("loginScreen"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 48, 16, 16);
  rebuild();
}

void LoginScreen::rebuild() {
  auto* box = static_cast<QVBoxLayout*>(layout());
  if (content_) {
    box->removeWidget(content_);
    content_->deleteLater();
  } else {
    box->addStretch(1);
    box->addStretch(2);
  }
  const bool compact = services_.theme && services_.theme->isUltraCompact();
  auto* panel = new GlassPanel(GlassStyles::dialogSurface(true));
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 28, 24, 28);
  column->setSpacing(14);
  column->addWidget(new BrandedLogo(BrandedLogoKind::logo, std::nullopt, compact ? 36 : 48), 0, Qt::AlignHCenter);
  auto* note = kitLabel(kUnavailableText, 11, QFont::Normal, AppColors::textMutedOf());
  note->setObjectName(QStringLiteral("loginNote"));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  column->addWidget(note);
  panel->setChild(body);
  panel->setMaximumWidth(compact ? 320 : 360);
  panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Centred, at most its width, narrower in a narrow window.
  auto* row = new QWidget();
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->addStretch(1);
  rowLayout->addWidget(panel, 100);
  rowLayout->addStretch(1);
  content_ = row;
  box->insertWidget(1, row);
}

void LoginScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!onAutoLoginChecked_) return;
  // No automatic sign-in exists to wait for: the check is finished once the screen shows.
  auto callback = std::move(onAutoLoginChecked_);
  onAutoLoginChecked_ = nullptr;
  QTimer::singleShot(0, this, callback);
}

}  // namespace tesmo
