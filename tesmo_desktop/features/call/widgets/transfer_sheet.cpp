/*
 * Fills the shared pick sheet with what a call transfer needs: a park row under the header, titles
 * over the two button columns, and two transfer buttons under the dial pad. A click on a
 * colleague's row comes in through onAction(), a dial pad click through the button connections,
 * and both end in blindTransfer() or attendedTransfer(). These ignore an empty number, close the
 * sheet and only then pass the transfer on, so what they still need from the sheet is copied
 * first. Parking runs through its own panel and does not use this path.
 */
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"

namespace tesmo {
namespace {

const QColor kGreen = QColor::fromRgb(0x17, 0xB2, 0x6A);

// Runs before the sheet itself exists, so the language is looked up from the parent, or from the
// application when there is none. The values must follow the field order of Texts: all are
// strings, so a swapped pair would compile and show the wrong label.
TeamPickSheet::Texts transferTexts(QWidget* parent) {
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : qApp);
  return {l10n.transferTitle(), l10n.transferDialManually(), l10n.transferShowExtensions(),
          l10n.transferSearchHint(), l10n.transferNoExtensions(), l10n.transferCloseTooltip()};
}

// A fetcher given by the opener wins. Otherwise the softphone's domain is read once, here, and the
// client is copied into the returned function, which therefore does not depend on the softphone
// afterwards. Without a softphone the domain is empty.
TransferDirectoryModel::Fetcher directoryOf(SipService* sip, TransferDirectoryModel::Fetcher given) {
  if (given) return given;
  const TeamDirectoryClient client(sip ? sip->domain() : QString());
  return [client](int page, QString search) { return client.fetchTeam(page, std::move(search)); };
}

QPushButton* dialAction(const QString& text, const QString& icon, const QColor& colour, QWidget* parent) {
  auto* button = new QPushButton(appIcon(icon, QColor(Qt::white)), text, parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedHeight(52);
  // The disabled background is written as #AARRGGBB, because the plain colour name would drop its
  // 40 % opacity.
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                       " font-weight: 600; }"
                                       "QPushButton:disabled { background: %2; color: %3; }")
                            .arg(colour.name(), AppColors::withOpacity(AppColors::surfaceOf(), 0.4).name(QColor::HexArgb),
                                 AppColors::textHintOf().name()));
  return button;
}

}  // namespace

// The base class is built first, so its texts and fetcher come from free functions that touch no
// member of this sheet. The body then builds the park row, the column titles and the dial actions
// and hands each to the base through its setter.
TransferSheet::TransferSheet(SipService* sip, AudioService* audio, bool ultraCompact, SocketService* socket,
                             QString callerNumber, TransferDirectoryModel::Fetcher fetcher, socketio::Scheduler* scheduler,
                             QWidget* parent)
    : TeamPickSheet(transferTexts(parent), directoryOf(sip, std::move(fetcher)),
                    {TeamMemberDelegate::Action::blind, TeamMemberDelegate::Action::attended}, audio, ultraCompact,
                    scheduler, parent),
      sip_(sip) {
  setObjectName(QStringLiteral("transferSheet"));
  // The texts come from the opener: once shown, the sheet lives in the window's modal layer.
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : qApp);
  unavailableText_ = l10n.transferUnavailable();

  // The park row: a free slot parks this call; the sheet stays open.
  auto* parkRow = new QWidget(this);
  auto* parkLayout = new QHBoxLayout(parkRow);
  parkLayout->setContentsMargins(0, 4, 0, 4);
  parkLayout->setSpacing(12);
  parkLayout->addWidget(kitLabel(l10n.transferPark(), 12, QFont::DemiBold, ColorRole::textMuted, parkRow));
  // The panel asks this function when it needs the answer, so it reflects the call at that moment.
  // The guarded pointer makes it answer false once the softphone is gone.
  QPointer<SipService> sipRef(sip);
  parking_ = new CallParkingPanel(socket, callerNumber, [sipRef] { return sipRef && sipRef->hasCurrentCall(); }, parkRow);
  parkLayout->addWidget(parking_, 1);
  auto* under = new QWidget(this);
  auto* underLayout = new QVBoxLayout(under);
  underLayout->setContentsMargins(0, 0, 0, 0);
  underLayout->setSpacing(8);
  underLayout->addWidget(parkRow);
  auto* divider = new QFrame(under);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  underLayout->addWidget(divider);
  setUnderHeader(under);

  // Column titles over the two buttons of every row.
  auto* columns = new QWidget(this);
  auto* columnLayout = new QHBoxLayout(columns);
  // Over the buttons: the rows' right padding plus the list's scroll bar.
  columnLayout->setContentsMargins(0, 0, 8 + list()->verticalScrollBar()->sizeHint().width(), 0);
  columnLayout->setSpacing(0);
  // The stretch takes up the free width and pushes the titles to the right edge, where the rows
  // have their buttons.
  columnLayout->addStretch(1);
  QList<QLabel*> titles;
  int widest = 0;
  for (const QString& text : {l10n.transferColumnBlind(), l10n.transferColumnAttended()}) {
    QLabel* label = kitLabel(text, 11, QFont::DemiBold, ColorRole::textMuted, columns);
    label->setAlignment(Qt::AlignCenter);
    // The widest title decides for both columns: a text 60 pixels wide gives 64 and both buttons
    // become 64 wide, while one of 30 gives 34 and the delegate keeps its minimum of 48.
    widest = std::max(widest, label->sizeHint().width() + 4);
    titles << label;
  }
  // A title longer than a button widens both buttons, so each title stays over its button.
  delegate()->setButtonWidth(widest);
  for (QLabel* label : titles) {
    // Read back from the delegate instead of using the measured width, since the delegate may have
    // raised it to its minimum.
    label->setFixedWidth(delegate()->buttonWidth());
    columnLayout->addWidget(label);
  }
  setColumnHeader(columns);
  const QString blindTip = l10n.transferBlindTooltip();
  const QString attendedTip = l10n.transferAttendedTooltip();
  const QString busyTip = l10n.transferTargetBusy();
  // The texts are captured by value, as the delegate calls this long after the constructor has
  // returned. A colleague on a call gets the busy text on both buttons, in line with onAction(),
  // which ignores clicks on such a row.
  delegate()->tooltipFor = [blindTip, attendedTip, busyTip](TeamMemberDelegate::Action a, bool onCall) {
    if (onCall) return busyTip;
    return a == TeamMemberDelegate::Action::blind ? blindTip : attendedTip;
  };

  auto* actions = new QWidget(this);
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 12, 0, 0);
  actionRow->setSpacing(12);
  dialBlind_ = dialAction(l10n.transferColumnBlind(), QStringLiteral("phone_forwarded"), AppColors::brand(), actions);
  dialBlind_->setObjectName(QStringLiteral("dialBlind"));
  dialAttended_ = dialAction(l10n.transferColumnAttended(), QStringLiteral("call"), kGreen, actions);
  dialAttended_->setObjectName(QStringLiteral("dialAttended"));
  actionRow->addWidget(dialBlind_);
  actionRow->addWidget(dialAttended_);
  // The number is read at the moment of the click. A typed number has no name, so the attended
  // transfer below gets the empty default.
  connect(dialBlind_, &QPushButton::clicked, this, [this] { blindTransfer(dialledNumber()); });
  connect(dialAttended_, &QPushButton::clicked, this, [this] { attendedTransfer(dialledNumber()); });
  setDialActions(actions);
  // Sets the starting state: with nothing typed yet, both buttons are disabled.
  onDialledNumberChanged();
}

void TransferSheet::onDialledNumberChanged() {
  if (!dialBlind_) return;
  dialBlind_->setEnabled(!dialledNumber().isEmpty());
  dialAttended_->setEnabled(!dialledNumber().isEmpty());
}

// Only the attended transfer passes the colleague's name on; the blind one needs just the number.
// An add action matches neither branch and does nothing.
void TransferSheet::onAction(const TeamMember& member, TeamMemberDelegate::Action action) {
  if (member.isOnCall()) return;
  if (action == TeamMemberDelegate::Action::blind) blindTransfer(member.phone);
  else if (action == TeamMemberDelegate::Action::attended) attendedTransfer(member.phone, member.fullName());
}

// An empty number returns before closeSheet(), so the sheet stays open. The session service is
// preferred; the softphone is used directly only when there is no such service.
void TransferSheet::blindTransfer(const QString& number) {
  if (number.isEmpty()) return;
  QPointer<SipService> sip = sip_;
  closeSheet();
  // The call view reports the outcome ("Transferred", or why not).
  if (CallSessionService* sessions = CallSessionService::current()) sessions->blindTransfer(number);
  else if (sip) sip->blindTransfer(number);
}

void TransferSheet::attendedTransfer(const QString& number, const QString& name) {
  if (number.isEmpty()) return;
  // Looked up before closeSheet(), while the sheet still sits in its window. The guarded pointer
  // turns null if the host is destroyed in the meantime.
  QPointer<SnackBarHost> host = window() ? window()->findChild<SnackBarHost*>() : nullptr;
  const QString unavailable = unavailableText_;
  closeSheet();
  CallSessionService* sessions = CallSessionService::current();
  // A missing session service counts as not started. Unlike the blind transfer there is no
  // fallback to the softphone; the user gets the unavailable message instead.
  const bool started = sessions && sessions->startAttendedTransfer(number, name);
  if (!started && host) host->show(unavailable, 4000, true);
}

}  // namespace tesmo
