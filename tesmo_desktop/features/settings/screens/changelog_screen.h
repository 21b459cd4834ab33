#pragma once
// The "What's New" page: the release notes shipped with the program, newest first, and, when
// a newer version exists, a card to download and install it (or open its store page).
#include <QPointer>
#include <QWidget>
#include <optional>

#include "tesmo_desktop/core/desktop/update_service.h"
#include "tesmo_desktop/features/settings/models/changelog_entry.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace tesmo {

class ChangelogScreen : public QWidget {
  Q_OBJECT
 public:
  enum class DownloadPhase { idle, downloading, ready, error };

  // path: the changelog file (empty = the shipped one); updates: the update service to use
  // (none = one of its own).
  explicit ChangelogScreen(const QString& path = {}, UpdateService* updates = nullptr, QWidget* parent = nullptr);

  // The version cards' versions in order; empty while loading or when there are none.
  QStringList cardVersions() const;
  bool showsEmptyHint() const;
  bool hasUpdateCard() const;
  QString updateStatusText() const;
  QPushButton* updateButton() const { return updateAction_; }
  QPushButton* backButton() const { return back_; }
  DownloadPhase phase() const { return phase_; }
  // The section titles of a card, in order ("NEW", "FIXES", ...), and whether it shows LATEST.
  QStringList sectionsOf(int card) const;
  bool isLatestBadgeShown(int card) const;

  void startDownload();

 public Q_SLOTS:
  void rebuild();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildList();
  void rebuildUpdateCard();
  QWidget* buildCard(const ChangelogEntry& entry, bool first);

  QString path_;
  UpdateService* updates_;
  bool started_ = false;
  std::optional<QList<ChangelogEntry>> entries_;
  bool loaded_ = false;
  std::optional<UpdateInfo> update_;
  DownloadPhase phase_ = DownloadPhase::idle;
  double progress_ = 0;
  std::optional<QString> downloaded_;
  QLabel* title_;
  QPushButton* back_;
  QWidget* updateCard_;
  QLabel* updateChip_;
  QLabel* updateBadge_;
  QLabel* updateStatus_;
  QLabel* updatePercent_;
  QProgressBar* updateBar_;
  QPushButton* updateAction_;
  QWidget* listBox_;
  QVBoxLayout* list_;
  QList<QWidget*> cards_;
};

}  // namespace tesmo
