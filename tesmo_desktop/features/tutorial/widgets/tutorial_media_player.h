#pragma once
// The media of a tutorial step: a picture scaled to cover its frame, or a looping silent video
// scaled to fit on black, corners rounded 12. A picture or video that cannot be had shows the
// placeholder: a film or picture icon over "Preview coming soon".
//
// A video is played from a working copy in the program's private cache folder (0700), made
// from the shipped file and reused while its length matches.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "tesmo_desktop/features/tutorial/models/tutorial_step.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_video.h"

namespace tesmo {


class TutorialMediaPlayer : public QWidget {
  Q_OBJECT
 public:
  enum class Display { nothing, image, preparing, video, placeholder };

  TutorialMediaPlayer(const QString& asset, TutorialMedia media, QWidget* parent = nullptr);
  ~TutorialMediaPlayer() override;

  // A new asset or kind disposes the current player and prepares the new one; the same asset
  // and kind change nothing.
  void setMedia(const QString& asset, TutorialMedia media);

  QString asset() const { return asset_; }
  TutorialMedia media() const { return media_; }
  Display display() const { return display_; }
  TutorialVideo* video() const { return video_; }
  // The working copy a video plays from (empty before the first preparation).
  QString workingFile() const { return workingFile_; }
  // The placeholder's text, while it shows.
  QString placeholderText() const;

  // Where the shipped tutorial files are looked up (default: the program's assets folder);
  // an empty text restores the default. Tests point it at their own folder.
  static void setAssetsRoot(const QString& folder);
  // The file of an asset path ("assets/tutorials/..."), or empty when it leaves the folder.
  static QString assetFile(const QString& asset);
  // The private folder for working copies, created 0700; empty when it cannot be had.
  static QString workingFolder();

  QSize sizeHint() const override { return {480, 270}; }
  bool hasHeightForWidth() const override { return media_ != TutorialMedia::none; }
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void displayChanged(TutorialMediaPlayer::Display display);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void prepare();
  void initVideo();
  void disposePlayer();
  void setDisplay(Display display);

  QString asset_;
  TutorialMedia media_;
  Display display_ = Display::nothing;
  QImage picture_;
  QPointer<TutorialVideo> video_;
  QString workingFile_;
  bool prepared_ = false;
};

}  // namespace tesmo
