#pragma once
// The room header's actions, all in one outlined button look: "Copy link"; while a recording or
// a transcription runs, a "Recording" or "Transcribing" chip for everybody who cannot control it;
// for a host with the capability, the recording and transcription buttons in its place (a
// spinner while a request is on its way). The file presentation's button joins the same row.
#include <QPointer>
#include <QWidget>

#include "tesmo_meet/src/rules/meet_theme.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tesmo::meet {

class MeetRosterDock;
class MeetRoomState;

// The header's one button look: outlined, rounded, 32 px high, an 18 px icon; tone colours the
// text, icon and outline (the palette's text colour without one).
void meetStyleHeaderButton(QAbstractButton* button, const MeetColors& colors, QRgb tone = 0);

class MeetRoomHeaderActions : public QWidget {
  Q_OBJECT
 public:
  MeetRoomHeaderActions(MeetRoomState* state, MeetRosterDock* roster, QWidget* parent = nullptr);
  // Another part of the header (the file presentation's button and progress) after the
  // others; a button takes the same look.
  void adopt(QWidget* widget);
  void refresh();
  // Icons only (the labels as tooltips) where the labels do not fit.
  void setIconOnly(bool iconOnly);

  QPushButton* copyLinkButton() const { return copyLink_; }
  QPushButton* recordButton() const { return record_; }
  QPushButton* transcribeButton() const { return transcribe_; }
  QLabel* recordingChip() const { return recordingChip_; }
  QLabel* transcribingChip() const { return transcribingChip_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void toggle(bool recording);

  QPointer<MeetRoomState> state_;
  QPointer<MeetRosterDock> roster_;
  QHBoxLayout* row_ = nullptr;
  QList<QPointer<QAbstractButton>> adopted_;
  QPushButton* copyLink_ = nullptr;
  QLabel* recordingChip_ = nullptr;
  QLabel* transcribingChip_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* transcribe_ = nullptr;
  bool iconOnly_ = false;
};

}  // namespace tesmo::meet
