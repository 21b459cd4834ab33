/*
 * Builds a column of selectable rows, one per audio output, beneath a drag handle and a title. The
 * constructor does all the work from the list it is given: it picks each row's icon and title,
 * marks the chosen device and connects the click to onPick. Rows do not change their own mark when
 * clicked; they only pass on the device id, and what follows is up to the callback. An empty list
 * yields a single message and no rows.
 */
#include "tesmo_desktop/features/call/widgets/audio_output_picker.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"

namespace tesmo {
namespace {

// One compact row: icon, title, and a check at the end of the chosen one.
class OutputRow : public QAbstractButton {
 public:
  OutputRow(QString icon, QString title, bool selected, QWidget* parent)
      : QAbstractButton(parent), icon_(std::move(icon)), selected_(selected) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Exposes the mark as a dynamic property, since the row class is local to this file and
    // selected_ is private.
    setProperty("selected", selected);
  }
  QSize sizeHint() const override { return {240, 44}; }

 protected:
  void enterEvent(QEnterEvent*) override {
    // Hover is painted by hand in paintEvent, so entering and leaving must each request a repaint.
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.06));
      p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    const QColor colour = selected_ ? CallColors::brand() : AppColors::textMutedOf();
    paintAppIcon(p, QRectF(12, (height() - 22) / 2.0, 22, 22), icon_, colour);
    QFont f = font();
    f.setPointSizeF(14);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(selected_ ? CallColors::brand() : AppColors::textMutedOf());
    // A chosen row reserves 44 pixels on the right for its check, which starts 34 pixels from the
    // edge; other rows keep a 12 pixel margin.
    const int right = selected_ ? 44 : 12;
    // Text starts at 48, clear of the icon that ends at 34. In a row 240 wide that leaves 148
    // pixels when chosen and 180 otherwise, and longer titles are elided.
    const QRect text(48, 0, width() - 48 - right, height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(this->text(), Qt::ElideRight, text.width()));
    if (selected_)
      paintAppIcon(p, QRectF(width() - 34, (height() - 22) / 2.0, 22, 22), QStringLiteral("check_circle"), CallColors::brand());
  }

 private:
  QString icon_;
  bool selected_;
  bool hovered_ = false;
};

}  // namespace

// index counts from 0 while the fallback numbers from 1, so an unlabelled first output is passed
// on as 1.
QString AudioOutputPicker::rowTitle(const media::AudioDevice& output, int index,
                                   const std::function<QString(qint64)>& fallback) {
  if (!output.label.isEmpty()) return output.label;
  return fallback(index + 1);
}

// A case-insensitive substring test: "USB Headset" matches, while "Headphone" without the s does
// not. It only affects the row's icon.
bool AudioOutputPicker::isHeadphones(const QString& label) {
  const QString lower = label.toLower();
  return lower.contains(QStringLiteral("headset")) || lower.contains(QStringLiteral("headphones"));
}

AudioOutputPicker::AudioOutputPicker(QList<media::AudioDevice> outputs, std::optional<QString> chosenId,
                                     std::function<void(const QString&)> onPick, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("audioOutputPicker"));
  // Looked up through the parent when there is one, otherwise through the picker itself.
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 20);
  column->setSpacing(4);
  auto* handle = new QWidget(this);
  handle->setFixedSize(40, 4);
  handle->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.45); border-radius: 2px;"));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  auto* title = kitLabel(l10n.callSelectSpeaker(), 16, QFont::Bold, ColorRole::textPrimary, this);
  title->setObjectName(QStringLiteral("speakerTitle"));
  column->addWidget(title);
  column->addSpacing(6);
  if (outputs.isEmpty()) {
    auto* none = kitLabel(l10n.callNoAudioOutputs(), 13, QFont::Normal, ColorRole::textMuted, this);
    none->setObjectName(QStringLiteral("noOutputs"));
    column->addWidget(none);
    // rows_ stays empty in this case.
    return;
  }
  // Holding l10n by reference is fine because the lambda is used only within this constructor and
  // is not stored.
  const auto fallback = [&l10n](qint64 n) { return l10n.callOutputLabel(n); };
  for (int i = 0; i < outputs.size(); ++i) {
    const media::AudioDevice& output = outputs.at(i);
    // Without a chosenId, or with one that matches no output, no row is marked.
    const bool selected = chosenId && *chosenId == output.id;
    auto* row = new OutputRow(isHeadphones(output.label) ? QStringLiteral("headphones") : QStringLiteral("speaker_group"),
                              rowTitle(output, i, fallback), selected, this);
    row->setObjectName(QStringLiteral("outputRow"));
    // The click comes after the constructor's list is gone, so the lambda takes its own copy of
    // the id.
    const QString id = output.id;
    connect(row, &QAbstractButton::clicked, this, [onPick, id] {
      if (onPick) onPick(id);
    });
    rows_.append(row);
    column->addWidget(row);
  }
}

}  // namespace tesmo
