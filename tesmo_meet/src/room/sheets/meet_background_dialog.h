#pragma once
// The background effects dialog: the user chooses what replaces the background of their own
// camera picture (nothing, a blur, one of the built-in pictures, or a picture of their own that
// they upload, replace or delete) and sees their camera while it is applied. The dialog only
// chooses: the effects object applies, the store keeps the picture.
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/media/meet_background_effects.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tesmo::meet {

// What the dialog needs of whatever applies the effect (the room's session, the lobby's media).
struct MeetBackgroundEffectsAccess {
  QPointer<QObject> notifier;  // emits changed() when any of the values below change
  std::function<MeetBackgroundEffect()> effect;
  std::function<bool()> busy;
  std::function<std::optional<QString>()> error;
  std::function<QCoro::Task<MeetStepError>(MeetBackgroundEffect)> apply;
};

struct MeetBackgroundDialogInputs {
  MeetBackgroundEffectsAccess effects;
  bool cameraOn = false;
  std::function<QWidget*(QWidget* parent)> previewBuilder;
  std::shared_ptr<MeetCustomBackgroundStore> store;
  std::optional<MeetCustomBackground> customBackground;
  std::function<void(std::optional<MeetCustomBackground>)> onCustomChanged;
  std::function<void()> onTurnCameraOn;
  bool previewMirror = true;
  // The file of a built-in picture's asset path; none: the tile shows its caption only.
  std::function<QString(const QString& assetPath)> assetFile;
};

// The text of a failure as the dialog shows it: without the first "Error: " and a leading
// "Exception: ".
QString meetBackgroundFailureText(QString text);

class MeetBackgroundEffectsDialog : public QDialog {
  Q_OBJECT
 public:
  MeetBackgroundEffectsDialog(MeetBackgroundDialogInputs inputs, QWidget* parent);

  bool uploading() const { return uploading_; }
  bool deleting() const { return deleting_; }
  const std::optional<MeetCustomBackground>& savedBackground() const { return saved_; }
  QString lastMessage() const { return lastMessage_; }

  QCoro::Task<void> select(MeetBackgroundEffect effect);
  QCoro::Task<void> upload();
  QCoro::Task<void> remove();

 Q_SIGNALS:
  // A transient message for the user (also kept in lastMessage()).
  void message(const QString& text);

 private Q_SLOTS:
  void effectsChanged();

 private:
  void rebuild();
  void queueRebuild();
  bool locked() const;
  QWidget* tile(const QString& name, const QString& caption, const QString& accessible, bool selected,
                std::function<void()> onTap, QWidget* content);
  QImage thumbnail(const QString& uri);
  void say(const QString& text);

  MeetBackgroundDialogInputs in_;
  bool uploading_ = false;
  bool deleting_ = false;
  bool rebuildQueued_ = false;
  std::optional<MeetCustomBackground> saved_;
  QHash<QString, QImage> thumbnails_;  // by file address
  QString lastMessage_;
  QVBoxLayout* column_ = nullptr;
  QWidget* content_ = nullptr;
};

class MeetRoomMedia;
class MeetRoomState;

// Opens the dialog over the room for its session; says why when the session has no background
// effects now.
QCoro::Task<void> openMeetBackgroundEffects(QWidget* room, MeetRoomState* state, MeetRoomMedia* media);

}  // namespace tesmo::meet
