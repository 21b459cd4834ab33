// Meeting history, recordings, summaries and reviews.
#include "tesmo_meet/src/core/meet_record_results.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"

namespace tesmo::meet {
namespace {

// Takes the provider options and changes only bypassCache, so the four GETs built on it carry that
// flag while recordingLink, a POST, sends the provider options as they are.
MeetSendOptions providerRead() {
  MeetSendOptions options = meetProviderOptions();
  options.bypassCache = true;
  return options;
}

}  // namespace

QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> TesmoMeetClient::collaborationHistory() {
  const auto answer = co_await send("GET", QStringLiteral("rooms/history"), providerRead());
  co_return meetReadList<MeetCollaborationHistoryEntry>(
      answer, QStringLiteral("meetings"), [](MeetRecordReader& r) { return MeetCollaborationHistoryEntry::read(r); });
}

// The id is taken by value because a coroutine keeps its parameters in its own frame; a reference
// could dangle once co_await suspends.
QCoro::Task<MeetResult<QList<MeetRecording>>> TesmoMeetClient::recordings(QString meetingId) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("recordings")), providerRead());
  co_return meetReadList<MeetRecording>(answer, QStringLiteral("recordings"),
                                        [](MeetRecordReader& r) { return MeetRecording::read(r); });
}

// A failed request passes its own error on. A successful one must still get its link through three
// checks (not blank, strictly parsable, accepted by isSafeLink), and each of these fails as
// MeetMalformedResponse.
QCoro::Task<MeetResult<QUrl>> TesmoMeetClient::recordingLink(QString meetingId, QString recordingId) {
  // Copied before the first suspension, so resolving and checking the link use the configuration
  // the call started with and need no member of the client afterwards.
  const TesmoMeetConfig config = config_;
  const auto answer = co_await send(
      "POST", roomPath(meetingId, QStringLiteral("recordings/") + encodeComponent(recordingId) + QStringLiteral("/link")),
      meetProviderOptions());
  if (!answer.ok()) co_return answer.error<QUrl>();
  const QString text = meetTextForm(answer.value().value(QStringLiteral("url")));
  // No link at all is no answer: resolved, it would be the control plane's own address.
  if (text.trimmed().isEmpty()) co_return MeetMalformedResponse{QStringLiteral("the recording link is empty")};
  // StrictMode makes a badly encoded link invalid; the default tolerant mode would try to repair
  // it and hide the mistake.
  const QUrl reference(text, QUrl::StrictMode);
  if (!reference.isValid()) co_return MeetMalformedResponse{QStringLiteral("the recording link is not a URI")};
  // Must run before isSafeLink, which refuses a URL without a host. The base has no trailing
  // slash, so against /meet/api/v1 the reference "files/a" replaces "v1" and gives
  // /meet/api/files/a, while "/files/a" gives /files/a.
  const QUrl link = reference.isRelative() ? config.baseUri().resolved(reference) : reference;
  // The link is opened outside the client: only over https (or on the control plane itself).
  if (!config.isSafeLink(link)) co_return MeetMalformedResponse{QStringLiteral("the recording link is not an https link")};
  co_return link;
}

QCoro::Task<MeetResult<MeetSummary>> TesmoMeetClient::meetingSummary(QString meetingId) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("summary")), providerRead());
  co_return meetReadRequiredObject<MeetSummary>(answer, QStringLiteral("summary"),
                                                [](MeetRecordReader& r) { return MeetSummary::read(r); });
}

QCoro::Task<MeetResult<QList<MeetReview>>> TesmoMeetClient::reviews(QString meetingId) {
  const auto answer = co_await send("GET", roomPath(meetingId, QStringLiteral("reviews")), providerRead());
  co_return meetReadList<MeetReview>(answer, QStringLiteral("reviews"),
                                     [](MeetRecordReader& r) { return MeetReview::read(r); });
}

// Authorised by the review token through meetBearerOptions, where the reads above use the provider
// options. The rating is sent as given, with no range check here.
QCoro::Task<MeetResult<MeetReview>> TesmoMeetClient::saveReview(QString meetingId, QString reviewToken,
                                                                std::optional<QString> comment, int rating) {
  MeetSendOptions options = meetBearerOptions(reviewToken);
  // Both keys are present in each request: a missing comment goes out as an empty string, so the
  // server can't tell it from an empty one.
  options.body = QJsonObject{{QStringLiteral("rating"), rating}, {QStringLiteral("comment"), comment.value_or(QString())}};
  const auto answer = co_await send("PUT", roomPath(meetingId, QStringLiteral("review")), options);
  co_return meetReadRequiredObject<MeetReview>(answer, QStringLiteral("review"),
                                               [](MeetRecordReader& r) { return MeetReview::read(r); });
}

}  // namespace tesmo::meet
