#pragma once
// The room header's actions, all in one outlined button look: "Copy link"; while a recording or
// a transcription runs, a "Recording" or "Transcribing" chip for everybody who cannot control it;
// for a host with the capability, the recording and transcription buttons in its place (a
// spinner while a request is on its way). The file presentation's button joins the same row.
// On phones those actions live in the more sheet; the phone header keeps only two marks: a red
// dot while a recording runs and a closed-caption icon while a transcription runs.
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

// The header's title and elapsed time at their sizes: on phones 14 px semibold and 13 px, in the
// wide layout 16 px semibold and 14 px.
void meetStyleHeaderTexts(QLabel* title, QWidget* elapsed, bool phone);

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
  // The phone header's capture marks, a widget of their own for the header row (made with the
  // actions' parent); shown only while `phone` is set and a capture runs.
  QWidget* phoneMarks() const { return phoneMarks_; }
  void setPhone(bool phone);

  QPushButton* copyLinkButton() const { return copyLink_; }
  QPushButton* recordButton() const { return record_; }
  QPushButton* transcribeButton() const { return transcribe_; }
  QLabel* recordingChip() const { return recordingChip_; }
  QLabel* transcribingChip() const { return transcribingChip_; }
  QLabel* phoneRecordingDot() const { return phoneRecording_; }
  QLabel* phoneTranscribingMark() const { return phoneTranscribing_; }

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
  QWidget* phoneMarks_ = nullptr;
  QLabel* phoneRecording_ = nullptr;
  QLabel* phoneTranscribing_ = nullptr;
  bool iconOnly_ = false;
  bool phone_ = false;
};

}  // namespace tesmo::meet
