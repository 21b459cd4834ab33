/*
 * Shows a meeting's link as a QR code and as selectable text, with one button to share it and one
 * to copy it. The constructor works the link out once from the room state, and everything else
 * reads that stored value. Sharing goes through the host's delegate if there is one, else through
 * the same replaceable clipboard function that copying uses. Results are reported as toasts on the
 * room state, which may be gone before this widget and is therefore checked before each later use.
 */
#include "tesmo_meet/src/room/sheets/meet_room_invite.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <qrencode.h>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetQrMatrix MeetQrMatrix::encode(const QByteArray& text) {
  MeetQrMatrix out;
  // Version 0: the smallest that holds the data; QRcode_encodeData always uses byte mode.
  QRcode* code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.constData()), 0,
                                   QR_ECLEVEL_M);
  // Null means the library could not encode the data; the size stays 0 and the widget paints plain
  // white.
  if (!code) return out;
  out.size = code->width;
  out.dark.resize(out.size * out.size);
  // Only the lowest bit of each byte is the module's colour; the others mark what kind of module
  // it is.
  for (int i = 0; i < out.size * out.size; ++i) out.dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return out;
}

MeetQrCode::MeetQrCode(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetInviteQr"));
  // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMaximumSize(208, 208);
  setMinimumSize(120, 120);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MeetQrCode::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  matrix_ = MeetQrMatrix::encode(text.toUtf8());
  setAccessibleName(meetText("QR code for %1").arg(text));
  update();
}

void MeetQrCode::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(rect(), Qt::white);
  const int n = matrix_.size;
  if (n == 0) return;
  const qreal w = width();
  const qreal h = height();
  const qreal s = std::min(w, h);
  // The 8 are the quiet zone's 4 modules on both sides. With 29 modules in 208 px, a module is 208
  // / 37 = 5.62 px, drawn as a 6 px square, and the code starts 22.5 px in.
  const qreal m = s / (n + 8);
  const qreal side = std::ceil(m);
  const qreal left = (w - s) / 2 + 4 * m;
  const qreal top = (h - s) / 2 + 4 * m;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      if (matrix_.at(r, c)) p.fillRect(QRectF(left + c * m, top + r * m, side, side), Qt::black);
}

// The state must not be null here: it is read at once for the link.
MeetRoomInvite::MeetRoomInvite(MeetRoomState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("meetInviteSection"));
  link_ = QUrl(state->params().api.config().meetLink(state->meetingId()));
  writeClipboard_ = [](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    // Setting the clipboard reports no result, so reading it back is how a failure is noticed.
    return clipboard->text() == text;
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 8);
  QLabel* intro = meetPlainLabel(QString(), this, 12);
  intro->setObjectName(QStringLiteral("meetInviteIntro"));
  column->addWidget(intro);
  qr_ = new MeetQrCode(this);
  qr_->setText(link_.toString());
  column->addWidget(qr_, 0, Qt::AlignHCenter);
  QLabel* link = meetPlainLabel(link_.toString(), this, 12);
  link->setObjectName(QStringLiteral("meet_invite_link"));
  link->setAlignment(Qt::AlignCenter);
  link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(link);
  auto* share = new QPushButton(this);
  share->setObjectName(QStringLiteral("meetInviteShare"));
  share->setDefault(true);
  connect(share, &QPushButton::clicked, this, &MeetRoomInvite::shareInvite);
  column->addWidget(share);
  auto* copy = new QPushButton(this);
  copy->setObjectName(QStringLiteral("meetInviteCopy"));
  copy->setFlat(true);
  connect(copy, &QPushButton::clicked, this, &MeetRoomInvite::copyLink);
  column->addWidget(copy);
  followMeetTexts(this, [this, intro, share, copy] {
    intro->setText(meetText("Scan this code or share the link. New attendees still follow the meeting waiting-room policy."));
    share->setText(meetText("Share invitation"));
    copy->setText(meetText("Copy meeting link"));
    // Needed here as well, since setText returns early for an unchanged link and would leave the
    // old wording.
    qr_->setAccessibleName(meetText("QR code for %1").arg(link_.toString()));
  });
}

void MeetRoomInvite::copyLink() {
  // An empty writer counts as a failed copy; calling it would throw. The copy is made even if the
  // room state is gone, only the toast is left out.
  const bool copied = writeClipboard_ && writeClipboard_(link_.toString());
  if (!state_) return;
  state_->toast(copied ? meetText("Meeting link copied.") : meetText("Could not copy the meeting link."));
}

void MeetRoomInvite::shareInvite() {
  if (!state_) return;
  // When a delegate exists its answer is final, and a failed share does not fall back to the
  // clipboard.
  const auto& delegate = state_->params().inviteShare;
  // Where the invitation went is the host program's to tell; a share that could not be handed
  // over is said, not passed over in silence.
  const bool shared = delegate ? delegate->share(link_) : writeClipboard_ && writeClipboard_(link_.toString());
  if (!shared) state_->toast(meetText("Could not share the meeting invitation."));
}

}  // namespace tesmo::meet
