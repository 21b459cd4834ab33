/*
 * Turns the present state of a meeting room into a list of actions and shows them in a sheet at
 * the bottom of the room; a second, smaller sheet chooses where the video feeds sit.
 * meetMoreSheetRows() decides which rows exist, what they say and whether they can be tapped,
 * without touching a widget, and openMeetMoreSheet() draws a view for each row it returns. The
 * rows are a snapshot, but their actions run later, when the sheet may be closed and panels gone.
 * For that reason the actions hold guarded pointers and check them at the time of the tap.
 */
#include "tesmo_meet/src/room/sheets/meet_more_sheet.h"

#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "tesmo_meet/src/room/sheets/meet_background_dialog.h"
#include "tesmo_meet/src/room/chrome/meet_device_tray.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/sheets/meet_room_invite.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/state/meet_room_presentation.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/sheets/meet_room_sheets.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// The order of the calls to add is the order on the sheet. A missing screen or state gives an
// empty list. Some rows are left out when their feature is off, while others stay visible but
// disabled, with a subtitle that gives the reason.
QList<MeetMoreSheetRow> meetMoreSheetRows(MeetRoomScreen* screen) {
  QList<MeetMoreSheetRow> rows;
  MeetRoomState* state = screen ? screen->state() : nullptr;
  if (!state) return rows;
  const QPointer<MeetRoomScreen> room(screen);
  const MeetRoomFeatures& f = state->params().features;
  // Null while the room has no roster; the host control, recording and transcription rows are then
  // left out.
  MeetHostControlPanel* host = screen->roster() ? screen->roster()->hostControl() : nullptr;
  const MeetCaptureState capture = state->capture() ? state->capture()->state() : MeetCaptureState{};
  // The braces fill a row by position: key, icon, glyph, label, subtitle, badge, active, enabled,
  // action. Badge and the two flags stand next to each other and convert silently, so a swapped
  // pair would still compile.
  const auto add = [&rows](MeetMoreSheetRow row) { rows.append(std::move(row)); };

  // The badge counts waiting guests, and stays 0 for a viewer without authority over the waiting
  // room. This row and the host control row open the same side panel; the flag passed to
  // openSidePanel() tells them apart.
  add({QStringLiteral("participants"), QStringLiteral("people"), QStringLiteral("\u263A"), meetText("Participants"),
       meetText("%1 in call", state->shownParticipants().size()),
       state->waitingRoomAuthority() ? int(state->waitingGuests().size()) : 0, false, true,
       [room] { if (room) room->openSidePanel(false); }});
  if (host && host->canOpenHostControl())
    add({QStringLiteral("hostControl"), QStringLiteral("admin_panel_settings"), QStringLiteral("\u2605"), meetText("Host control"), host->summary(), 0,
         false, true, [room] { if (room) room->openSidePanel(true); }});
  // The action calls toggle() only when the chat is closed, because toggling an open chat would
  // close it. The whiteboard row below follows the same rule.
  if (f.chat)
    add({QStringLiteral("chat"), QStringLiteral("chat_bubble"), QStringLiteral("\u2709"), meetText("Chat"),
         f.chatAttachments ? meetText("Messages and secure files") : meetText("Messages"),
         state->chat() ? state->chat()->unreadCount() : 0, false, true, [room] {
           if (room && room->chat() && !room->chat()->isOpen()) room->chat()->toggle();
         }});
  // The feature flag alone is not enough: the whiteboard must also exist and report itself
  // available.
  if (f.whiteboard && screen->whiteboard() && screen->whiteboard()->available())
    add({QStringLiteral("whiteboard"), QStringLiteral("draw"), QStringLiteral("\u270E"), meetText("Whiteboard"),
         state->whiteboard() && state->whiteboard()->locked() ? meetText("Locked by a moderator")
                                                              : meetText("Draw together"),
         state->whiteboard() ? state->whiteboard()->unseenCount() : 0, false, true, [room] {
           if (room && room->whiteboard() && !room->whiteboard()->isOpen()) room->whiteboard()->toggleOpen();
         }});
  const QPointer<MeetHostControlPanel> hostPanel(host);
  // The label and icon follow the recording status, while the highlight follows recordingActive(),
  // a separate test. While a request is running, the subtitle says so in place of the recording
  // label, and the row is disabled so that a second tap cannot toggle again.
  if (host && host->canControlRecording()) {
    const bool on = meetCaptureStatusIsActive(capture.recordingStatus);
    const bool busy = host->recordingBusy();
    add({QStringLiteral("record"), on ? QStringLiteral("stop_circle") : QStringLiteral("fiber_manual_record"),
         on ? QStringLiteral("\u25A0") : QStringLiteral("\u25CF"),
         on ? meetText("Stop recording") : meetText("Record meeting"),
         busy ? meetText("Working\u2026") : on ? host->recordingLabel() : QString(), 0, capture.recordingActive(),
         !busy, [hostPanel] { if (hostPanel) meetDetach(hostPanel->toggleRecording(), hostPanel.data()); }});
  }
  // Built like the recording row. While transcription is on, the subtitle joins the host panel's
  // label and the spoken language with a dot; while it is off, it tells the user that a language
  // is to be chosen.
  if (host && host->canControlTranscription()) {
    const bool on = meetCaptureStatusIsActive(capture.transcriptionStatus);
    const bool busy = host->transcriptionBusy();
    add({QStringLiteral("transcribe"), on ? QStringLiteral("closed_caption") : QStringLiteral("closed_caption_outlined"),
         QStringLiteral("CC"),
         on ? meetText("Stop transcription") : meetText("Start transcription"),
         busy ? meetText("Working\u2026")
         : on ? host->transcriptionLabel() + QStringLiteral(" \u00B7 ") +
                    meetTranscriptionLanguageLabel(capture.transcriptionLanguage)
              : meetText("Choose the spoken language"),
         0, capture.transcriptionActive(), !busy,
         [hostPanel] { if (hostPanel) meetDetach(hostPanel->toggleTranscription(), hostPanel.data()); }});
  }
  if (f.meetingTranscription && state->capture()) {
    const bool visible = state->capture()->captionsVisible();
    const QPointer<MeetCaptureController> captions(state->capture());
    // Built by name rather than passed straight to add, because actFirst has to be set on it. The
    // action reads the visibility again at the tap, so it flips the current value and not the one
    // the label was made from.
    MeetMoreSheetRow row{QStringLiteral("captions"),
                         visible ? QStringLiteral("closed_caption") : QStringLiteral("closed_caption_disabled"),
                         QStringLiteral("CC"),
                         visible ? meetText("Hide captions") : meetText("Show captions"), QString(), 0,
                         false, true, [captions] {
                           if (captions) captions->setCaptionsVisible(!captions->captionsVisible());
                         }};
    row.actFirst = true;
    add(row);
  }
  // The subtitle goes by priority: who is presenting, then the progress of a file being prepared,
  // then the accepted formats. The row can be tapped only when no presentation is active and no
  // file is being prepared.
  if (f.filePresentations && screen->presentation()) {
    const MeetFilePresentation& p = state->presentation()->presentation();
    const bool active = p.active();
    const std::optional<QString> prep = screen->presentation()->prepLabel();
    // The action keeps this guarded pointer; the reference p above serves only to build the row.
    const QPointer<MeetRoomPresentation> presentation(screen->presentation());
    add({QStringLiteral("presentFile"), QStringLiteral("slideshow"), QStringLiteral("\u25A3"),
         active ? meetText("File presentation active") : meetText("Present a file"),
         // The presenter as this viewer may see them (names may be hidden in this room).
         active ? meetText("%1 is presenting")
                      .arg(state->participantNameFor(p.presenterId.value_or(QString()), p.presenterName.value_or(QString())))
         : prep ? *prep
                : meetText("PDF, PPTX, XLSX, JPEG, or PNG \u00B7 up to 200 pages"),
         0, active, !active && !screen->presentation()->prepBusy(),
         [presentation] { if (presentation) meetDetach(presentation->pickFile(), presentation.data()); }});
  }
  // Null without a session. The sharing row is still added, then offering to start.
  MeetSessionMedia* local = state->session() ? state->session()->media() : nullptr;
  MeetRoomMedia* media = screen->media();
  const QPointer<MeetRoomMedia> handlers(media);
  const bool sharing = local && local->screenShareEnabled();
  add({QStringLiteral("share"), sharing ? QStringLiteral("stop_screen_share") : QStringLiteral("screen_share"),
       sharing ? QStringLiteral("\u25A1") : QStringLiteral("\u25A3"),
       sharing ? meetText("Stop presenting") : meetText("Present your screen"), QString(), 0, sharing, true,
       [handlers] { if (handlers) meetDetach(handlers->toggleShare(), handlers.data()); }});
  // While somebody shares a screen: where the video feeds sit meanwhile (the stage's choice).
  const QList<MeetRoomParticipant> everyone = state->shownParticipants();
  // The row appears only while at least one shown participant has a screen. Both iterators must
  // come from the same list, which is why it is held in a local variable.
  if (media && std::any_of(everyone.begin(), everyone.end(), [](const MeetRoomParticipant& p) { return p.screen; })) {
    // An empty value means that no position has been chosen, and the subtitle then says it is
    // automatic.
    const std::optional<MeetScreenShareFeedPosition> position = media->shareFeedPosition();
    add({QStringLiteral("feedPosition"), QStringLiteral("view_sidebar"), QStringLiteral("\u25A4"),
         meetText("Video feed position"),
         position ? meetFeedPositionLabel(*position) : meetText("Automatic for this screen"), 0, false, true,
         [room] { if (room) openMeetFeedPositionSheet(room); }});
  }
  if (state->session() && media) {
    // A computer that cannot run effects still gets the row, disabled and with the reason as its
    // subtitle.
    const bool available = media->backgroundEffectsAvailable();
    add({QStringLiteral("backgrounds"), QStringLiteral("blur_on"), QStringLiteral("\u25CE"), meetText("Background effects"),
         available ? QString() : meetText("This computer cannot run background effects"), 0,
         local && local->backgroundEffects() && local->backgroundEffects()->effect().kind != MeetBackgroundEffectKind::none, available, [room] {
           if (room) meetDetach(openMeetBackgroundEffects(room, room->state(), room->media()), room.data());
         }});
    QStringList parts;
    if (local) {
      const MeetDeviceState devices = local->devices();
      if (devices.selected(MeetDeviceKind::microphone))
        parts << meetDevicePillLabel(MeetDeviceKind::microphone, devices);
      parts << (local->audioProcessing().ns ? meetText("Noise suppression on") : meetText("Noise suppression off"));
    }
    parts << (state->mirrorSelfView() ? meetText("Video mirrored") : meetText("Video not mirrored"));
    add({QStringLiteral("settings"), QStringLiteral("tune"), QStringLiteral("\u2699"), meetText("Settings"), parts.join(QStringLiteral(" \u00B7 ")),
         0, false, true, [room] {
           if (room) openMeetSettings(room, room->state(), room->media(), MeetSettingsTab::audio);
         }});
  }
  // Copying goes through the invite object of the roster, and each link of that chain is checked
  // at the tap. If one is missing, the tap does nothing more than close the sheet.
  add({QStringLiteral("copyLink"), QStringLiteral("link"), QStringLiteral("\u2197"), meetText("Copy meeting link"), QString(), 0, false,
       true, [room] {
         if (room && room->roster() && room->roster()->invite()) room->roster()->invite()->copyLink();
       }});
  return rows;
}

// Fills the sheet, then sizes it to its rows and sets it against the lower edge of the room.
// Returns null without a screen, otherwise the opened dialog without waiting for the user's
// choice.
QDialog* openMeetMoreSheet(MeetRoomScreen* screen) {
  if (!screen) return nullptr;
  QDialog* dialog = meetBottomSheet(screen, QStringLiteral("meetMoreSheet"));
  const QPointer<QDialog> sheet(dialog);
  const QPointer<MeetRoomScreen> room(screen);
  // The rows are asked for inside the builder, so they show the room as it is when the sheet is
  // filled. The builder holds both pointers weakly, and a vanished room gives an empty list.
  meetFillSheet(dialog, [sheet, room](QWidget* content) {
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 8, 0, 8);
    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows lie on the sheet's own colour.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* rows = new QWidget(scroll);
    rows->setObjectName(QStringLiteral("meetMoreRows"));
    rows->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (MeetMoreSheetRow& row : meetMoreSheetRows(room)) {
      // The row list lives only as long as this loop, so the action is moved out and the flag
      // copied for the tap handler to keep.
      std::function<void()> action = std::move(row.action);
      const bool first = row.actFirst;
      QWidget* view = meetMoreAction(MeetMoreIcon{row.icon, row.glyph}, row.label, row.subtitle, row.badge, row.active,
                                     row.enabled,
                                     [sheet, action, first] {
                                       // The sheet closes before the action runs (the captions
                                       // switch flips first).
                                       if (first && action) action();
                                       if (sheet) sheet->close();
                                       if (!first && action) action();
                                     },
                                     rows);
      // The name comes from the key, for example meetMore_chat, and so does not depend on the
      // language.
      view->setObjectName(QStringLiteral("meetMore_") + row.key);
      column->addWidget(view);
    }
    column->addStretch();
    scroll->setWidget(rows);
    outer->addWidget(scroll);
  });
  // Found by the object name given inside the builder, and used below without a check: the sheet
  // must already be filled at this point, and the two names must stay the same.
  QWidget* list = dialog->findChild<QWidget*>(QStringLiteral("meetMoreRows"));
  dialog->setMaximumHeight(screen->height());
  meetPlaceSheet(dialog, screen);
  // The 16 is the sum of the upper and lower margins of 8 around the scroll area. Rows 500 high
  // ask for 516; in a room 400 high the sheet stops at 400 and the rows scroll.
  dialog->resize(dialog->width(), std::min(screen->height(), list->sizeHint().height() + 16));
  // Resizing keeps the top edge in place, so the sheet has to be moved afterwards for its lower
  // edge to meet the room's. In a room 700 high, a sheet of 516 starts 184 below the room's top.
  // The horizontal position from meetPlaceSheet() is kept.
  dialog->move(dialog->x(), screen->mapToGlobal(QPoint(0, screen->height() - dialog->height())).y());
  dialog->open();
  return dialog;
}

QString meetFeedPositionLabel(MeetScreenShareFeedPosition position) {
  switch (position) {
    case MeetScreenShareFeedPosition::top:
      return meetText("Video feeds on top");
    case MeetScreenShareFeedPosition::right:
      return meetText("Video feeds on right");
    case MeetScreenShareFeedPosition::bottom:
      return meetText("Video feeds on bottom");
    case MeetScreenShareFeedPosition::left:
      return meetText("Video feeds on left");
  }
  // Reached only by a value outside the four positions, which gets an empty label.
  return {};
}

// Offers the four positions as radio rows. The media object is needed both to read the current
// choice and to store the new one, so without it no sheet opens.
QDialog* openMeetFeedPositionSheet(MeetRoomScreen* screen) {
  if (!screen || !screen->media()) return nullptr;
  QDialog* dialog = meetBottomSheet(screen, QStringLiteral("meetFeedPositionSheet"));
  const QPointer<QDialog> sheet(dialog);
  const QPointer<MeetRoomMedia> handlers(screen->media());
  meetFillSheet(dialog, [sheet, handlers](QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    QWidget* heading = meetMoreAction(MeetMoreIcon{QStringLiteral("view_sidebar"), QStringLiteral("\u25A4")},
                                      meetText("Video feed position"), meetText("This changes only your view."), 0,
                                      false, true, {}, content);
    // A heading, not a row to tap.
    heading->setObjectName(QStringLiteral("meetFeedPositionHeading"));
    // The heading is made by the same function as the rows, so that it lines up with them; its
    // empty action, plain cursor and missing focus set it apart.
    heading->setCursor(Qt::ArrowCursor);
    heading->setFocusPolicy(Qt::NoFocus);
    column->addWidget(heading);
    const std::optional<MeetScreenShareFeedPosition> current =
        handlers ? handlers->shareFeedPosition() : std::optional<MeetScreenShareFeedPosition>();
    for (const MeetScreenShareFeedPosition p : {MeetScreenShareFeedPosition::top, MeetScreenShareFeedPosition::right,
                                                MeetScreenShareFeedPosition::bottom, MeetScreenShareFeedPosition::left}) {
      // An empty current equals none of the positions, so with the automatic placement, or once
      // the media object is gone, no row is marked.
      const bool chosen = current == p;
      QWidget* row = meetMoreAction(
          MeetMoreIcon{chosen ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                       chosen ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB")},
          meetFeedPositionLabel(p), QString(), 0, chosen, true,
          [sheet, handlers, p] {
            // The sheet closes before the choice is applied.
            if (sheet) sheet->close();
            if (handlers) handlers->setShareFeedPosition(p);
          },
          content);
      row->setObjectName(QStringLiteral("meetFeedPosition_") + meetScreenShareFeedPositionName(p));
      column->addWidget(row);
    }
  });
  meetPlaceSheet(dialog, screen);
  dialog->open();
  return dialog;
}

}  // namespace tesmo::meet
