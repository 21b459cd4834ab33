#pragma once
// The blocking dialog of a required update from the tenant server: the version, its notes, and
// the download and install of the verified installer. It cannot be dismissed (no barrier tap,
// no Escape); the program is meant to be updated before it is used further.
//
// Without a key to verify installers with (see UpdateService) nothing is installed from here:
// "Download & Install" opens the download address in the browser and says so.
#include <QPointer>
#include <optional>

#include "tesmo_desktop/core/desktop/update_service.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tesmo {

class UpdateDialog : public GlassDialog {
  Q_OBJECT
 public:
  enum class Phase { idle, downloading, ready, error };
  static constexpr int kMaxWidth = 440;

  UpdateDialog(QWidget* window, const UpdateInfo& info, UpdateService* service);

  // Opens the dialog over the window unless one is already open there.
  static UpdateDialog* showFor(QWidget* window, const UpdateInfo& info, UpdateService* service);

  Phase phase() const { return phase_; }
  const UpdateInfo& info() const { return info_; }
  QPushButton* actionButton() const { return action_; }
  QString statusText() const;
  QString percentText() const;
  QString versionText() const;

  void startDownload();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static QWidget* buildBody(const UpdateInfo& info);
  void refresh();

  UpdateInfo info_;
  QPointer<UpdateService> service_;
  Phase phase_ = Phase::idle;
  double progress_ = 0;
  std::optional<QString> path_;
  bool openedInBrowser_ = false;
  QLabel* version_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* percent_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* action_ = nullptr;
};

}  // namespace tesmo
