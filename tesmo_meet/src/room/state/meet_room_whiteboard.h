#pragma once
// The room's side of the shared whiteboard: who may draw and manage it, opening and closing it
// in the room body, posting what the surface draws, the board actions (undo, redo, clear, lock)
// with their failures, presenting the board to everyone, the image export and the live pen.
//
// Writes go out one after another, each carrying the version the previous answer left: two
// quick strokes would otherwise both claim the same version and the second be refused. A write
// refused because someone else changed the board first is sent once more on the reloaded
// board, under the same batch id (the server answers a repeated id with the first answer).
#include <QAbstractButton>
#include <QBoxLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"

namespace tesmo::meet {

class MeetRoomWhiteboard : public QObject {
  Q_OBJECT
 public:
  // Saves bytes under a suggested file name where the user picks (nothing when cancelled), in
  // place of the client's attachment delegate. Failures throw.
  using SaveBytes = std::function<QCoro::Task<void>(QByteArray bytes, QString suggestedName)>;

  explicit MeetRoomWhiteboard(MeetRoomState* state, QObject* parent = nullptr);
  ~MeetRoomWhiteboard() override;

  void setSaveBytes(SaveBytes save);

  bool available() const;
  bool isOpen() const { return open_; }
  bool dismissed() const { return dismissed_; }
  bool presentingBusy() const { return presentingBusy_; }
  // Editable unless locked; a locked board stays editable for the host and co-hosts.
  bool editable() const;
  bool canManage() const;
  // The board can be saved as an image (the client saves files, or a saver was given).
  bool canExport() const;

  // Opens or closes the board in the room body.
  void toggleOpen();
  // The surface's inputs as the room gives them now.
  MeetWhiteboardViewInputs viewInputs();

  // Posts one batch of the surface's operations (in turn with the other writes).
  QCoro::Task<void> submit(MeetBoardOperations operations);
  // undo, redo, clear, or lock with `locked`.
  QCoro::Task<void> action(MeetWhiteboardAction action, std::optional<bool> locked = std::nullopt);
  QCoro::Task<void> togglePresenting();
  QCoro::Task<void> exportBoard();
  void sendPresence(const QJsonObject& gesture);

  // Shows the board in the room body instead of `stage` while it is open, with a toggle button
  // in `controls`; both follow the room. The board view, made here.
  MeetWhiteboardView* attach(QBoxLayout* body, QWidget* stage, QBoxLayout* controls);
  MeetWhiteboardView* view() const { return view_; }

  // Writes still queued or in flight.
  int pendingWrites() const { return int(queue_.size()) + (writing_ ? 1 : 0); }
  // Own strokes the server refused twice (others kept writing first), kept to be sent again.
  int keptWrites() const { return int(kept_.size()); }

 Q_SIGNALS:
  // Open, busy or rights changed: the room rebuilds the body.
  void changed();
  // A queued write has finished (its ticket is done).
  void writeDone();

 private:
  struct Write {
    quint64 ticket = 0;
    std::optional<MeetBoardOperations> operations;
    MeetWhiteboardAction action = MeetWhiteboardAction::undo;
    std::optional<bool> locked;
    QString clientBatchId;
  };
  QCoro::Task<void> enqueue(Write write);
  QCoro::Task<void> drain();
  QCoro::Task<void> post(Write write);
  void failed(const MeetResult<MeetWhiteboardBatch>& answer, const QString& action);
  // A stroke refused twice: kept, said so, and sent again after a growing wait.
  void keepForRetry(Write write);
  void retryKept();
  // Nothing queued, kept or on its way: a status still saying "syncing" is done.
  void settleStatus();
  void controllerChanged();
  void applyPresentingChange(bool was, bool now);

  void refreshView();

  QPointer<MeetRoomState> state_;
  QPointer<MeetWhiteboardView> view_;
  QPointer<QWidget> stage_;
  QPointer<QAbstractButton> toggle_;
  QPointer<MeetWhiteboardController> board_;
  SaveBytes save_;
  bool open_ = false;
  bool dismissed_ = false;
  bool presentingBusy_ = false;
  bool wasPresenting_ = false;
  QList<Write> queue_;
  QList<Write> kept_;
  QTimer retryTimer_;
  int retryRounds_ = 0;
  bool writing_ = false;
  quint64 nextTicket_ = 0;
  quint64 doneTicket_ = 0;
  bool presenceInFlight_ = false;
};

}  // namespace tesmo::meet
