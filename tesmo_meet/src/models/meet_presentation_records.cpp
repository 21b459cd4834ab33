/*
 * Decodes the records of a file presentation, of a converted file with its pages and of one page's
 * annotations, and maps modes and actions to their wire words. The pages of a file are read
 * through readers of their own, whose errors are handed on to the file's reader. Links are treated
 * after reading, in steps that return copies: resolved makes relative links absolute, then
 * keepingSafeLinks drops those the configuration refuses. That order matters, because a relative
 * link has no scheme or host to judge.
 */
#include "tesmo_meet/src/models/meet_presentation_records.h"

#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/models/meet_whiteboard_records.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetAnnotationMode meetAnnotationModeFromWire(const QString& text) {
  return text == QLatin1String("everyone") ? MeetAnnotationMode::everyone : MeetAnnotationMode::presenter;
}

QString meetAnnotationModeWire(MeetAnnotationMode mode) {
  return mode == MeetAnnotationMode::everyone ? QStringLiteral("everyone") : QStringLiteral("presenter");
}

QString meetAnnotationModeLabel(MeetAnnotationMode mode) {
  return mode == MeetAnnotationMode::everyone ? meetText("Everyone can draw") : meetText("Only I can draw");
}

MeetFilePresentation MeetFilePresentation::read(MeetRecordReader& r) {
  MeetFilePresentation p;
  p.version = r.integer(QStringLiteral("version"), 0);
  p.sequence = r.integer(QStringLiteral("sequence"), 0);
  p.status = r.text(QStringLiteral("status"), QStringLiteral("idle"));
  p.assetId = meetTextOrNull(r, QStringLiteral("assetId"));
  p.presenterId = meetTextOrNull(r, QStringLiteral("presenterId"));
  // The optional stays empty when the key is missing, so no name can be told from a given one; the
  // file name below works the same way.
  if (r.has(QStringLiteral("presenterName"))) p.presenterName = r.name(QStringLiteral("presenterName"));
  p.pageNumber = r.optionalInteger(QStringLiteral("pageNumber"));
  p.pageCount = r.integer(QStringLiteral("pageCount"), 0);
  if (r.has(QStringLiteral("name"))) p.name = r.name(QStringLiteral("name"), {}, platform::kSafeFileNameChars);
  p.annotationMode = meetAnnotationModeFromWire(r.text(QStringLiteral("annotationMode")));
  return p;
}

// The reader lives only for this call, so a caller who needs to know whether the record was
// malformed has to use read with a reader of its own.
MeetFilePresentation MeetFilePresentation::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json);
  return read(reader);
}

MeetFilePage MeetFilePage::read(MeetRecordReader& r) {
  MeetFilePage page;
  page.pageNumber = r.integer(QStringLiteral("pageNumber"), 1);
  const QString text = r.text(QStringLiteral("url"));
  // An empty QUrl is not valid, so without this test a page that simply has no link would make the
  // record malformed.
  if (!text.isEmpty()) {
    page.url = QUrl(text, QUrl::StrictMode);
    if (!page.url.isValid()) r.fail(QStringLiteral("a page link is not a URI"));
  }
  page.width = r.integer(QStringLiteral("width"), 0);
  page.height = r.integer(QStringLiteral("height"), 0);
  return page;
}

MeetFilePage MeetFilePage::resolved(const QUrl& base) const {
  // An empty link counts as relative too, and resolving it would give the base address itself. The
  // second test keeps a page without a link as it is.
  if (!url.isRelative() || url.isEmpty()) return *this;
  MeetFilePage copy = *this;
  copy.url = base.resolved(url);
  return copy;
}

MeetFileAsset MeetFileAsset::read(MeetRecordReader& r) {
  MeetFileAsset a;
  a.id = r.text(QStringLiteral("id"));
  a.attachmentId = r.text(QStringLiteral("attachmentId"));
  a.name = r.name(QStringLiteral("name"), meetText("File"), platform::kSafeFileNameChars);
  a.mime = r.text(QStringLiteral("mime"), QStringLiteral("application/octet-stream"));
  a.status = r.text(QStringLiteral("status"), QStringLiteral("queued"));
  a.pageCount = r.integer(QStringLiteral("pageCount"), 0);
  for (const QJsonObject& element : r.objectList(QStringLiteral("pages"))) {
    MeetRecordReader page(element, QStringLiteral("page"));
    a.pages.append(MeetFilePage::read(page));
    // The page's reader ends with this pass of the loop, so its error must be handed on here or it
    // would be lost. One bad page therefore marks the whole file's record as malformed.
    if (page.malformed()) r.fail(page.error());
  }
  if (const auto original = meetTextOrNull(r, QStringLiteral("originalUrl"))) {
    const QUrl url(*original, QUrl::StrictMode);
    // More lenient than for pages: a file link that does not parse is left unset and the record
    // stays well formed.
    if (url.isValid() && !original->isEmpty()) a.originalUrl = url;
  }
  a.failureCode = meetTextOrNull(r, QStringLiteral("failureCode"));
  return a;
}

MeetFileAsset MeetFileAsset::resolved(const QUrl& base) const {
  MeetFileAsset copy = *this;
  for (MeetFilePage& page : copy.pages) page = page.resolved(base);
  if (copy.originalUrl && copy.originalUrl->isRelative()) copy.originalUrl = base.resolved(*copy.originalUrl);
  return copy;
}

MeetFileAsset MeetFileAsset::keepingSafeLinks(const TesmoMeetConfig& config) const {
  MeetFileAsset copy = *this;
  for (MeetFilePage& page : copy.pages) {
    // The page itself stays in the list with an empty link, so the number and order of the pages
    // do not change.
    if (!page.url.isEmpty() && !config.isSafeLink(page.url)) page.url = QUrl();
  }
  if (copy.originalUrl && !config.isSafeLink(*copy.originalUrl)) copy.originalUrl.reset();
  return copy;
}

MeetPresentationAnnotations MeetPresentationAnnotations::read(MeetRecordReader& r, QByteArrayView text) {
  MeetPresentationAnnotations a;
  a.assetId = r.text(QStringLiteral("assetId"));
  a.pageNumber = r.integer(QStringLiteral("pageNumber"), 1);
  a.version = r.integer(QStringLiteral("version"), 0);
  a.sequence = r.integer(QStringLiteral("sequence"), 0);
  if (const auto document = r.objectOrIgnored(QStringLiteral("document"))) {
    // Read once: from the record's text when there is one (its order is the stacking order),
    // else from the parsed object.
    std::optional<MeetBoardDocument> ordered;
    // QJsonObject keeps its keys sorted, not in the order written, so the stacking order can only
    // come from the text.
    if (!text.isEmpty()) {
      if (const auto documentText = meetJsonMemberText(text, u"document")) {
        ordered = MeetBoardDocument::fromJsonText(*documentText);
        // A document that fails to parse from the text is discarded, which lets the parsed object
        // below take its place.
        if (!ordered->ok()) ordered.reset();
      }
    }
    a.document = ordered ? std::move(*ordered) : MeetBoardDocument::fromJson(*document);
  }
  return a;
}

bool MeetPresentationAnnotations::describes(const std::optional<QString>& asset,
                                            const std::optional<qint64>& page) const {
  // Both optionals are tested before they are read, so with no asset or no page the answer is
  // false, even for annotations whose own asset id is empty.
  return asset && page && *asset == assetId && *page == pageNumber;
}

QString meetPresentationActionName(MeetPresentationAction action) {
  switch (action) {
    case MeetPresentationAction::start: return QStringLiteral("start");
    case MeetPresentationAction::stop: return QStringLiteral("stop");
    case MeetPresentationAction::page: return QStringLiteral("page");
    case MeetPresentationAction::mode: return QStringLiteral("mode");
  }
  // Reached only by a value outside the enumerators, which is then named like stop;
  // meetAnnotationActionName falls back to "batch" in the same way.
  return QStringLiteral("stop");
}

QString meetAnnotationActionName(MeetAnnotationAction action) {
  switch (action) {
    case MeetAnnotationAction::batch: return QStringLiteral("batch");
    case MeetAnnotationAction::undo: return QStringLiteral("undo");
    case MeetAnnotationAction::redo: return QStringLiteral("redo");
    case MeetAnnotationAction::clear: return QStringLiteral("clear");
  }
  return QStringLiteral("batch");
}

}  // namespace tesmo::meet
