#pragma once
// The add-participant sheet of a call: pick a colleague or type a number, and the exchange
// brings that party into the call. Into the call's conference room when the call was already
// moved into one; as a three-way conference while the call has no conference or one of fewer
// than three parties; otherwise the call is first moved into a room and the party invited
// there. On success the call view hears of it and the sheet closes; on a failure it stays open
// for another try.
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/conference_state.h"
#include "tesmo_desktop/features/call/services/conference_service.h"
#include "tesmo_desktop/features/call/widgets/team_pick_sheet.h"

class QLabel;
class QPushButton;

namespace tesmo {

class SipService;

class AddParticipantSheet : public TeamPickSheet {
  Q_OBJECT
 public:
  using OnAdded = std::function<void(const ConferenceCreateResponse&)>;

  AddParticipantSheet(SipService* sip, AudioService* audio, bool ultraCompact, ConferenceService conference,
                      std::optional<ConferenceState> state, OnAdded onAdded, TransferDirectoryModel::Fetcher fetcher = {},
                      socketio::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

  bool adding() const { return adding_; }
  QPushButton* addButton() const { return add_; }
  // The message under the header after an invitation into the room failed; empty otherwise.
  QString errorText() const;
  // Adds the party with that number (nothing while an add is running).
  void addParticipant(const QString& number);

 Q_SIGNALS:
  // An add finished (also a failed one).
  void addFinished(bool ok);

 protected:
  void onAction(const TeamMember& member, TeamMemberDelegate::Action action) override;
  void onDialledNumberChanged() override;

 private:
  QCoro::Task<void> runAdd(QString number);
  void setAdding(bool on);
  void finishAdd(bool ok);

  QPointer<SipService> sip_;
  ConferenceService conference_;
  std::optional<ConferenceState> state_;
  OnAdded onAdded_;
  QPushButton* add_ = nullptr;
  QLabel* error_ = nullptr;
  QString inviteFailedText_;
  bool adding_ = false;
};

}  // namespace tesmo
