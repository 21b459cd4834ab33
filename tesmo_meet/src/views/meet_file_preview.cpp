/*
 * Shows one chat attachment: the constructor builds a header, a stack of body views and a page
 * bar, then setPage and showBody choose what to load. The loaders are coroutines that fetch
 * through meetFetchPreviewBytes and, once resumed, put an image, the text or a failure note on the
 * stack, set body_ and emit bodyChanged. The view may be deleted while a fetch waits, so they hold
 * a QPointer and test it after the wait. page_ is the page asked for and shownPage_ the one whose
 * load last ended; comparing them drops late results and spares repeated fetches.
 */
#include "tesmo_meet/src/views/meet_file_preview.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/rules/meet_file_review.h"
#include "tesmo_meet/src/views/meet_inline_video.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// A language with its own size format answers first. Otherwise the English form is made here in
// steps of 1024: 1536 bytes give 1536 / 1024 = "1.5 KiB", and 2621440 bytes give "2.5 MiB".
QString meetPreviewSizeLabel(qint64 bytes) {
  if (auto own = meetLanguageSizeLabel(bytes, QLocale::DataSizeIecFormat)) return *own;
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes >= 1048576) return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MiB");
  return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KiB");
}

// The link is taken by value because the coroutine suspends: a reference to the caller's url could
// dangle by the time it resumes.
QCoro::Task<std::optional<QByteArray>> meetFetchPreviewBytes(QNetworkAccessManager* network, QUrl link, qint64 maxBytes,
                                                             int timeoutMs) {
  // Refused before any request is made. A link carrying a user name or password counts as unusable
  // too, and a null network is a normal case: loadText passes one when its view is already gone.
  if (!network || !link.isValid() || link.scheme().toLower() != QLatin1String("https") || !link.userInfo().isEmpty())
    co_return std::nullopt;
  QNetworkRequest http(link);
  // A plain fetch: no cookies or stored credentials go with it, and a redirect may not leave https.
  http.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  http.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network->get(http);
  // Runs at every way out, early returns included. The signals are cut first because abort() emits
  // finished, and deleteLater is used because a reply may still be in the middle of emitting when
  // its owner lets go.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply, [](QNetworkReply* r) {
    r->disconnect();
    r->abort();
    r->deleteLater();
  });
  // With a bounded buffer Qt stops taking data from the connection until the loop reads some, so a
  // huge body cannot pile up in memory between two reads.
  reply->setReadBufferSize(256 * 1024);
  // One waker serves the timeout, new data and the end of the reply. A wake carries no reason: the
  // loop looks at the state afresh each time round.
  MeetWaker waker;
  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &waker, [&waker, &timedOut] {
    timedOut = true;
    waker.wake();
  });
  // Started once and not restarted when data arrives, so the limit covers the whole fetch; a slow
  // trickle does not extend it.
  limit.start(timeoutMs);
  QObject::connect(reply, &QNetworkReply::readyRead, &waker, [&waker] { waker.wake(); });
  QObject::connect(reply, &QNetworkReply::finished, &waker, [&waker] { waker.wake(); });
  QByteArray body;
  while (true) {
    if (timedOut) co_return std::nullopt;
    // The status is not valid until the response headers are in, so until then the loop just goes
    // on waiting.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) co_return std::nullopt;
    // The cap holds while reading: a larger body is never held whole.
    body += reply->read(maxBytes + 1 - body.size());
    // Asking for one byte more than the cap tells "too large" from "exactly full". With a cap of
    // 1048576 and 1048570 bytes held, up to 7 are read: 7 make 1048577 and end the fetch, while 6
    // fill the cap exactly and are accepted.
    if (body.size() > maxBytes) co_return std::nullopt;
    // A finished reply can still hold unread bytes, so both conditions are needed before the body
    // counts as complete.
    if (reply->isFinished() && reply->bytesAvailable() == 0) break;
    co_await waker.wait();
  }
  // A connection that broke halfway also ends the loop; its partial body is dropped here. An empty
  // body without an error is returned as an empty array, which is not the same as none.
  if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
  co_return body;
}

// ---------------------------------------------------------------------------------------------

MeetZoomImageView::MeetZoomImageView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetPreviewImage"));
  // The zoom keys reach keyPressEvent only while the view has the focus, which a click or Tab
  // gives it.
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(120, 120);
}

// Scale and pan are kept, so turning a page stays at the same zoom. A null image leaves the view
// empty.
void MeetZoomImageView::setImage(const QImage& image) {
  image_ = image;
  update();
}

// Wheel and keys both come through here, so the limits hold for both. At 1 or below the whole
// image fits in the view, so the pan is dropped and the image is centred again.
void MeetZoomImageView::setScale(double scale) {
  scale_ = std::clamp(scale, kMinScale, kMaxScale);
  if (scale_ <= 1.0) pan_ = {};
  update();
}

void MeetZoomImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The image is fitted first, then scaled: 800 x 600 in a 400 x 400 view fits as 400 x 300, and
  // scale 2 draws it at 800 x 600. The pan is added afterwards in view pixels, whatever the scale.
  QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio) * scale_;
  QRectF target(QPointF(0, 0), fitted);
  target.moveCenter(QRectF(rect()).center() + pan_);
  p.drawImage(target, image_);
}

void MeetZoomImageView::wheelEvent(QWheelEvent* event) {
  // One notch of a usual wheel is 120 units and zooms by 1.2; two notches give 1.2 * 1.2 = 1.44,
  // and -120 divides by 1.2. Finer wheels send fractions of a step, which the power handles
  // smoothly.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) setScale(scale_ * std::pow(1.2, steps));
  event->accept();
}

void MeetZoomImageView::mousePressEvent(QMouseEvent* event) { dragFrom_ = event->position(); }

void MeetZoomImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  pan_ += event->position() - dragFrom_;
  // Moved along with the pointer, so each event adds only the distance since the one before;
  // otherwise the whole drag would be added again and again.
  dragFrom_ = event->position();
  update();
}

void MeetZoomImageView::keyPressEvent(QKeyEvent* event) {
  // The equals key counts as plus because many keyboards have both on one key. Modifiers are not
  // looked at, and keys not used here go to the base class so that the widgets around can have
  // them.
  if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) setScale(scale_ * 1.2);
  else if (event->key() == Qt::Key_Minus) setScale(scale_ / 1.2);
  else if (event->key() == Qt::Key_0) setScale(1.0);
  else QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

namespace {
QToolButton* iconButton(QStyle::StandardPixmap icon, const QString& tip, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(tip);
  // The button shows only an icon, so the tip is also the name a screen reader gives it.
  b->setAccessibleName(tip);
  b->setObjectName(name);
  b->setAutoRaise(true);
  return b;
}
}  // namespace

MeetFilePreview::MeetFilePreview(MeetFilePreviewInputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("meetFilePreview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the eye, the name over sender, type and size, and the two actions.
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 12, 8, 12);
  auto* eye = new QLabel(header);
  eye->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(20, 20));
  row->addWidget(eye);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* name = meetPlainLabel(QString(), header);
  name->setObjectName(QStringLiteral("meetPreviewName"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  name->setMinimumWidth(40);
  // The name must not set the width of the preview: with this policy its length is ignored and the
  // layout gives it what is left.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Measured after the bold font is set, since bold letters are wider. The tool tip keeps the full
  // name.
  name->setText(name->fontMetrics().elidedText(in_.asset.name, Qt::ElideRight, 700));
  name->setToolTip(meetPlainToolTip(in_.asset.name));
  titles->addWidget(name);
  const QString sender = in_.senderName.trimmed().isEmpty() ? meetText("Participant") : in_.senderName;
  auto* meta = meetPlainLabel(QStringList{sender, in_.asset.mime, meetPreviewSizeLabel(in_.attachment.bytes)}.join(
                                  QStringLiteral(" \u2022 ")),
                              header);
  meta->setObjectName(QStringLiteral("meetPreviewMeta"));
  titles->addWidget(meta);
  row->addLayout(titles, 1);
  auto* download = iconButton(QStyle::SP_DialogSaveButton, meetText("Download"), QStringLiteral("meetPreviewDownload"), header);
  auto* close = iconButton(QStyle::SP_DialogCloseButton, meetText("Close preview"), QStringLiteral("meetPreviewClose"), header);
  connect(download, &QToolButton::clicked, this, [this] {
    if (in_.onDownload) in_.onDownload();
  });
  connect(close, &QToolButton::clicked, this, [this] {
    if (in_.onClose) in_.onClose();
  });
  row->addWidget(download);
  row->addWidget(close);
  column->addWidget(header);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);

  // Body.
  auto* bodyHost = new QWidget(this);
  bodyHost->setAccessibleName(meetText("Attachment preview"));
  stack_ = new QStackedLayout(bodyHost);
  viewer_ = new MeetZoomImageView(bodyHost);
  textView_ = new QPlainTextEdit(bodyHost);
  textView_->setObjectName(QStringLiteral("meetPreviewText"));
  textView_->setReadOnly(true);
  textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  textView_->document()->setDocumentMargin(16);
  messageLabel_ = meetPlainLabel(QString(), bodyHost);
  messageLabel_->setObjectName(QStringLiteral("meetPreviewMessage"));
  messageLabel_->setAlignment(Qt::AlignCenter);
  messageLabel_->setWordWrap(true);
  spinner_ = new QProgressBar(bodyHost);
  // An empty range turns the bar into a busy indicator, as the progress of the fetch is not
  // reported.
  spinner_->setRange(0, 0);
  spinner_->setMaximumWidth(160);
  auto* spinnerHost = new QWidget(bodyHost);
  auto* spinnerRow = new QHBoxLayout(spinnerHost);
  spinnerRow->addWidget(spinner_, 0, Qt::AlignCenter);
  // The order fixes the indexes used as plain numbers elsewhere: 0 image, 1 text, 2 message, 3
  // spinner. A video view is added behind them later and picked by its pointer, so a new view must
  // not go in between.
  stack_->addWidget(viewer_);
  stack_->addWidget(textView_);
  stack_->addWidget(messageLabel_);
  stack_->addWidget(spinnerHost);
  column->addWidget(bodyHost, 1);

  // Page bar, only for more than one page.
  pageBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(pageBar_);
  bar->addStretch();
  previous_ = iconButton(QStyle::SP_ArrowBack, meetText("Previous page"), QStringLiteral("meetPreviewPrevious"), pageBar_);
  next_ = iconButton(QStyle::SP_ArrowForward, meetText("Next page"), QStringLiteral("meetPreviewNext"), pageBar_);
  pageLabel_ = meetPlainLabel(QString(), pageBar_);
  pageLabel_->setObjectName(QStringLiteral("meetPreviewPage"));
  bar->addWidget(previous_);
  bar->addWidget(pageLabel_);
  bar->addWidget(next_);
  bar->addStretch();
  connect(previous_, &QToolButton::clicked, this, [this] { setPage(page_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { setPage(page_ + 1); });
  pageBar_->setVisible(in_.asset.pages.size() > 1);
  column->addWidget(pageBar_);

  // The text is read once, for the life of the view, and only for plain text and CSV.
  const bool textType = in_.asset.mime == QLatin1String("text/plain") || in_.asset.mime == QLatin1String("text/csv");
  // Has to come before setPage(0): showBody sees textStarted_ and leaves the spinner alone instead
  // of saying that no preview is available.
  if (in_.asset.pages.isEmpty() && textType && in_.asset.originalUrl) {
    textStarted_ = true;
    body_ = Body::loading;
    stack_->setCurrentIndex(3);
    meetDetach(loadText(this, *in_.asset.originalUrl), this);
  }
  setPage(0);
}

MeetFilePreview::~MeetFilePreview() = default;

// The label and the text view keep old contents while another body is shown, so body_ decides
// whether they count.
QString MeetFilePreview::message() const { return body_ == Body::message ? messageLabel_->text() : QString(); }
QString MeetFilePreview::text() const { return body_ == Body::text ? textView_->toPlainText() : QString(); }

void MeetFilePreview::setPage(int index) {
  const int count = int(in_.asset.pages.size());
  // Any index is allowed: with 3 pages, 3 becomes 2 and -1 becomes 0. Without pages page_ stays 0
  // and both buttons are off, as 0 < -1 is false.
  page_ = count == 0 ? 0 : std::clamp(index, 0, count - 1);
  previous_->setEnabled(page_ > 0);
  next_->setEnabled(page_ < count - 1);
  pageLabel_->setText(meetText("Page %1 of %2", QString::number(page_ + 1), QString::number(count)));
  showBody();
}

void MeetFilePreview::showMessage(const QString& text) {
  messageLabel_->setText(text);
  stack_->setCurrentIndex(2);
  body_ = Body::message;
  // Emitted last, so that a listener asking for body() or message() already gets the new state.
  Q_EMIT bodyChanged();
}

void MeetFilePreview::showImage(const QImage& image, Body kind) {
  viewer_->setImage(image);
  stack_->setCurrentIndex(0);
  body_ = kind;
  Q_EMIT bodyChanged();
}

// Converted pages win over the source file, then come image, video and text by type. It only
// starts loads; their results arrive later.
void MeetFilePreview::showBody() {
  const MeetFileAsset& asset = in_.asset;
  if (!asset.pages.isEmpty()) {
    // The previous page stays on screen until the next one has arrived.
    if (shownPage_ == page_) return;
    meetDetach(loadImage(this, asset.pages.at(page_).url, page_), this);
    return;
  }
  if (asset.mime.startsWith(QLatin1String("image/")) && asset.originalUrl) {
    // Fetched once only: loadImage sets shownPage_ to 0 even after a failure.
    if (shownPage_ < 0) meetDetach(loadImage(this, *asset.originalUrl, 0), this);
    return;
  }
  if (asset.mime.startsWith(QLatin1String("video/")) && asset.originalUrl) {
    // The video plays in its own view, without the zoom viewer.
    if (!video_) {
      video_ = buildMeetInlineVideo(*asset.originalUrl, in_.network, stack_->parentWidget());
      stack_->addWidget(video_);
    }
    stack_->setCurrentWidget(video_);
    body_ = Body::video;
    Q_EMIT bodyChanged();
    return;
  }
  if (textStarted_) return;  // the text load shows its own result
  showMessage(meetText(kMeetPreviewUnavailable));
}

QCoro::Task<void> MeetFilePreview::loadImage(QPointer<MeetFilePreview> self, QUrl link, int forPage) {
  if (!self) co_return;
  // The spinner is for the first load only; afterwards the page on screen stays, and so does
  // body_.
  if (self->shownPage_ < 0) {
    self->body_ = Body::loading;
    self->stack_->setCurrentIndex(3);
  }
  // Page images are small; a source image is capped like any other preview download.
  const std::optional<QByteArray> bytes = co_await meetFetchPreviewBytes(self->in_.network, link, 64 * 1048576);
  // The view is tested before its page. Going quickly to page index 1 and then 2 makes the load
  // for 1 resume with page_ at 2, and its result is dropped.
  if (!self || self->page_ != forPage) co_return;  // a later page was asked for meanwhile
  // Set before the image is decoded, so a page that failed counts as shown and asking for it again
  // starts no new fetch until another page has been loaded.
  self->shownPage_ = forPage;
  QImage image;
  // A failed fetch and bytes that are no image both leave the image null and share one failure
  // note.
  if (bytes) image.loadFromData(*bytes);
  if (image.isNull()) {
    self->viewer_->setImage({});
    self->showMessage(meetText(kMeetPreviewPageFailed));
    co_return;
  }
  self->showImage(image, self->in_.asset.pages.isEmpty() ? Body::image : Body::page);
}

QCoro::Task<void> MeetFilePreview::loadText(QPointer<MeetFilePreview> self, QUrl link) {
  const std::optional<QByteArray> bytes =
      co_await meetFetchPreviewBytes(self ? self->in_.network : nullptr, link, kMeetPreviewTextMaxBytes);
  if (!self) co_return;
  if (!bytes) {
    self->showMessage(meetText(kMeetPreviewTextFailed));
    co_return;
  }
  // The whole file is decoded in one go; stateless mode makes a character cut off at the end an
  // error instead of keeping it for a next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The QString type matters: decode() returns a lazy object, and only the conversion does the
  // work. With auto, hasError() would be asked before anything was decoded.
  const QString text = utf8.decode(*bytes);
  if (utf8.hasError()) {
    self->showMessage(meetText(kMeetPreviewTextFailed));
    co_return;
  }
  self->textView_->setPlainText(text);
  self->stack_->setCurrentIndex(1);
  self->body_ = Body::text;
  Q_EMIT self->bodyChanged();
}

}  // namespace tesmo::meet
