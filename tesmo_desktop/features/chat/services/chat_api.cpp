/*
 * Sends the chat's HTTP requests and folds each outcome into a ChatResult, so a caller gets either
 * a value or an error text. The JSON requests share one path: copy the host, build the address
 * with chatUrl, await ApiClient, then judge the answer and pick it apart leniently. Thread pages
 * run through threadsPageBody, threadAnswer and threadsOf; history pages run through historyPath
 * and parseHistoryPage. Nothing but the host is kept between calls, so the caller supplies the
 * paging position each time. The attachment download stands apart: its address comes from the
 * attachment and its body is returned as raw bytes.
 */
#include "tesmo_desktop/features/chat/services/chat_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>

#include "platform/log.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/utils/lenient_json.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ChatApi"));

// "https://host:8443/" + an already encoded path; none for a host that is not a plain host.
std::optional<QUrl> chatUrl(const QString& host, const QString& encodedPath) {
  std::optional<QUrl> url = tenantUrl(host, QStringLiteral("/"));
  if (!url) return std::nullopt;
  // The path arrives percent-encoded. TolerantMode keeps an escape such as "%2F" as it stands,
  // where DecodedMode would take the "%" literally and encode it a second time. Scheme, host and
  // port stay as tenantUrl set them.
  url->setPath(QLatin1Char('/') + encodedPath, QUrl::TolerantMode);
  if (!url->isValid()) return std::nullopt;
  return url;
}

// Names a value's JSON type for the log. An absent member (Undefined) reads "missing", which keeps
// it apart from a member that is present but null.
QString jsonTypeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return QStringLiteral("bool");
    case QJsonValue::Double:
      return QStringLiteral("number");
    case QJsonValue::String:
      return QStringLiteral("string");
    case QJsonValue::Array:
      return QStringLiteral("list");
    case QJsonValue::Object:
      return QStringLiteral("map");
    case QJsonValue::Undefined:
      break;
  }
  return QStringLiteral("missing");
}

// Writes any JSON value as text for the log. The value is wrapped in a one-element array because a
// QJsonDocument is built from an array or an object, not from a scalar; the two brackets are then
// cut off, so true goes through "[true]" and comes back as "true". Texts keep their quotes.
QString jsonText(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return QStringLiteral("null");
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

int totalOf(const QJsonObject& object) {
  // An absent or unreadable total counts as 0, and a negative one is raised to 0. The bound is
  // applied in 64 bits before the cast, so a value above INT_MAX is held there instead of
  // wrapping.
  return int(qBound<qint64>(0, asInt(object.value(QStringLiteral("total")).toVariant()).value_or(0), qint64(INT_MAX)));
}

// Reads the threads one by one and drops what cannot be used: entries that are not objects and
// threads without a conversation identity. The list can therefore be shorter than the server's,
// and it is empty when content is not an array.
QList<ChatThread> threadsOf(const QJsonValue& content) {
  QList<ChatThread> out;
  if (!content.isArray()) return out;
  for (const QJsonValue& item : content.toArray()) {
    if (!item.isObject()) continue;
    ChatThread thread = ChatThread::fromMap(item.toObject().toVariantMap());
    if (thread.hasConversationIdentity()) out.append(thread);
  }
  return out;
}

// A thread-list answer: a failure for a transport error, a status outside 200-299 or a body
// that is not JSON; otherwise the JSON document.
ChatResult<QJsonDocument> threadAnswer(const HttpResponse& response) {
  // The transport error is tested first so that its own text is reported rather than a status
  // number. An empty body with a good status still fails, at the JSON parse below.
  if (response.failed()) return ChatResult<QJsonDocument>::failure(response.error);
  if (!response.isSuccess()) return ChatResult<QJsonDocument>::failure(QStringLiteral("HTTP %1").arg(response.status));
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
  if (error.error != QJsonParseError::NoError) {
    return ChatResult<QJsonDocument>::failure(QStringLiteral("the answer is not JSON (%1)").arg(error.errorString()));
  }
  return ChatResult<QJsonDocument>::success(doc);
}

}  // namespace

// Type, page and the all flag travel as text, not as JSON numbers or booleans. The listed argument
// matters only when page is not 1: page 1 gives count "20" whatever listed is, while page 2 with
// 40 listed gives page "2" and the number 40 as count.
JsonFields ChatApi::threadsPageBody(const ChatIdentity& identity, const QString& host, bool all, int type, int page, int listed) {
  return {
      {QStringLiteral("type"), QString::number(type)},
      {QStringLiteral("page"), QString::number(page)},
      {QStringLiteral("username"), identity.username},
      {QStringLiteral("email"), identity.email},
      {QStringLiteral("owner"), identity.extension},
      {QStringLiteral("all"), all ? QStringLiteral("true") : QStringLiteral("false")},
      // The first page asks for 20 as text; a next page says how many are listed, as a number.
      {QStringLiteral("count"), page == 1 ? QJsonValue(QString::number(kFirstPageCount)) : QJsonValue(listed)},
      {QStringLiteral("url"), host},
  };
}

QCoro::Task<ChatResult<ChatThreadPage>> ChatApi::loadThreadsPage(ChatIdentity identity, bool all, int type) const {
  const QString host = host_;
  const std::optional<QUrl> url = chatUrl(host, QStringLiteral("chatadmin"));
  if (!url) co_return ChatResult<ChatThreadPage>::failure(invalidTenantHostMessage(host));
  const HttpResponse response = co_await ApiClient::post(*url, threadsPageBody(identity, host, all, type, 1, 0), true, kTimeoutMs);
  const ChatResult<QJsonDocument> answer = threadAnswer(response);
  if (!answer.ok()) co_return ChatResult<ChatThreadPage>::failure(answer.error);
  ChatThreadPage page;
  // When content is missing or not an array, total and hasMore are ignored too, and the default
  // page is still returned as a success.
  if (answer.value->isObject() && answer.value->object().value(QStringLiteral("content")).isArray()) {
    const QJsonObject object = answer.value->object();
    page.threads = threadsOf(object.value(QStringLiteral("content")));
    page.total = totalOf(object);
    // Only the JSON value true counts here. A missing member, the number 1 or the text "true" all
    // mean that there is no further page. The next-page request reads its flag the other way
    // round.
    page.hasMore = object.value(QStringLiteral("hasMore")) == QJsonValue(true);
  }
  co_return ChatResult<ChatThreadPage>::success(page);
}

QCoro::Task<ChatResult<ChatThreadPage>> ChatApi::appendThreadsPage(ChatIdentity identity, int listed, bool all, int type) const {
  const QString host = host_;
  const std::optional<QUrl> url = chatUrl(host, QStringLiteral("chatadmin"));
  if (!url) co_return ChatResult<ChatThreadPage>::failure(invalidTenantHostMessage(host));
  // The page number is 2 for every further page; the position is carried by listed alone. With 20
  // and then 40 threads listed, both requests say page "2", with counts 20 and 40.
  const HttpResponse response = co_await ApiClient::post(*url, threadsPageBody(identity, host, all, type, 2, listed), true, kTimeoutMs);
  const ChatResult<QJsonDocument> answer = threadAnswer(response);
  if (!answer.ok()) co_return ChatResult<ChatThreadPage>::failure(answer.error);
  ChatThreadPage page;
  if (answer.value->isObject()) {
    const QJsonObject object = answer.value->object();
    page.threads = threadsOf(object.value(QStringLiteral("content")));
    page.total = totalOf(object);
    // The member next decides when it is present and not null; otherwise hasMore does. Anything
    // except the value false means more, even when both are absent. A page without usable threads
    // ends the list whatever the flag says, because the listed count would not grow and the same
    // request would be repeated.
    QJsonValue more = object.value(QStringLiteral("next"));
    if (more.isUndefined() || more.isNull()) more = object.value(QStringLiteral("hasMore"));
    page.hasMore = more != QJsonValue(false) && !page.threads.isEmpty();
  }
  co_return ChatResult<ChatThreadPage>::success(page);
}

// The text is encoded as UTF-8, and "/" and "%" are not among the exceptions, so a key cannot
// split into two segments: "a/b c" becomes "a%2Fb%20c", while the ":" and "@" of the conversation
// keys stay readable.
QString ChatApi::encodePathSegment(const QString& segment) {
  // Unreserved characters, sub-delimiters, ":" and "@" may stand in a segment as they are.
  return QString::fromLatin1(QUrl::toPercentEncoding(segment, QByteArrayLiteral("!$&'()*+,;=:@")));
}

std::optional<QString> ChatApi::historyPath(const ChatThread& thread, int offset) {
  const QString key = encodePathSegment(ChatContractMapper::historyParam(thread));
  // The dot count equals the length only for keys made of dots: ".." gives 2 and 2 and is refused,
  // ".a" gives 1 and 2 and passes. The isEmpty test keeps an empty key out of this rule, since 0
  // would equal 0.
  if (!key.isEmpty() && key.count(QLatin1Char('.')) == key.size()) return std::nullopt;
  const QString head = QStringLiteral("chatadmin/chats/%1/1/").arg(thread.channel.code()) + key;
  return offset < 1 ? head + QStringLiteral("/0/") : head + QLatin1Char('/') + QString::number(offset);
}

std::optional<ChatMessagePage> ChatApi::parseHistoryPage(const QByteArray& body, const ChatThread& thread, const QString& host) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  // For a body that is an array, object() gives an empty object, so the lookups find nothing and
  // the answer takes the non-success path.
  const QJsonObject object = doc.object();
  if (!doc.isObject() || object.value(QStringLiteral("result")) != QJsonValue(QStringLiteral("success"))) {
    log(QStringLiteral("loadMessagePage non-success result=%1 hasMoreField=%2")
            .arg(doc.isObject() ? jsonText(object.value(QStringLiteral("result"))) : QStringLiteral("not-map"),
                 doc.isObject() ? jsonText(object.value(QStringLiteral("hasMore"))) : QStringLiteral("null")));
    return ChatMessagePage::empty();
  }
  const QJsonValue content = object.value(QStringLiteral("content"));
  if (!content.isArray()) {
    log(QStringLiteral("loadMessagePage content not list, type=") + jsonTypeName(content));
    return ChatMessagePage::empty();
  }
  const QVariantList entries = content.toArray().toVariantList();
  const QJsonValue hasMoreField = object.value(QStringLiteral("hasMore"));
  log(QStringLiteral("loadMessagePage rawLen=%1 hasMoreField=%2 firstId=%3")
          .arg(entries.size())
          .arg(jsonText(hasMoreField), entries.isEmpty() ? QStringLiteral("null") : jsonText(content.toArray().first())));
  ChatMessagePage page;
  // The content is one flat list in which five consecutive entries make one message. The bound i +
  // 5 <= size drops an incomplete group at the end: 12 entries give two messages, and entries 10
  // and 11 are ignored.
  for (qsizetype i = 0; i + 5 <= entries.size(); i += 5) {
    page.messages.append(ChatMessage::fromHistoryChunk(thread.channel.wireValue(), entries.mid(i, 5), host, thread.id));
  }
  // Puts the page in ascending time order. The sort is stable, so messages with an equal time keep
  // the order in which the server listed them.
  std::stable_sort(page.messages.begin(), page.messages.end(),
                   [](const ChatMessage& a, const ChatMessage& b) { return a.time < b.time; });
  // Only the value false ends the history by itself; an absent flag counts as more. A page that
  // yielded no message also ends it, as the offset could not move forward.
  page.hasMore = hasMoreField == QJsonValue(false) ? false : !page.messages.isEmpty();
  return page;
}

QCoro::Task<ChatResult<ChatMessagePage>> ChatApi::loadMessagePage(ChatThread thread, int offset) const {
  // The host and the by-value thread live in the coroutine frame and are still needed after the
  // co_await. parseHistoryPage is static, so nothing after the wait reads a member of this object,
  // which may be gone by then.
  const QString host = host_;
  const std::optional<QString> path = historyPath(thread, offset);
  if (!path) {
    log(QStringLiteral("loadMessagePage skipped: the conversation key is not a usable path segment"));
    co_return ChatResult<ChatMessagePage>::success(ChatMessagePage::empty());
  }
  const std::optional<QUrl> url = chatUrl(host, *path);
  if (!url) co_return ChatResult<ChatMessagePage>::failure(invalidTenantHostMessage(host));
  // The key names the customer (e-mail, id): the log shows where it stands, not what it is.
  const QString shownPath = QStringLiteral("chatadmin/chats/%1/1/<conversation>/").arg(thread.channel.code()) +
                            (offset < 1 ? QStringLiteral("0/") : QString::number(offset));
  log(QStringLiteral("loadMessagePage GET https://%1:%2/").arg(host).arg(kTenantRestPort) + shownPath);
  const HttpResponse response = co_await ApiClient::get(*url, kTimeoutMs);
  // The HTTP status is not consulted, because the body decides: an error page that is not JSON
  // becomes a failure, and a JSON answer without a success result becomes the empty page.
  if (response.failed()) co_return ChatResult<ChatMessagePage>::failure(response.error);
  const std::optional<ChatMessagePage> page = parseHistoryPage(response.body, thread, host);
  if (!page) co_return ChatResult<ChatMessagePage>::failure(QStringLiteral("the answer is not JSON"));
  co_return ChatResult<ChatMessagePage>::success(*page);
}

QCoro::Task<ChatResult<bool>> ChatApi::requestCsvExport(ChatIdentity identity, ChatThread thread) const {
  const QString host = host_;
  const std::optional<QUrl> url = chatUrl(host, QStringLiteral("chatadmin/getassign"));
  if (!url) co_return ChatResult<bool>::failure(invalidTenantHostMessage(host));
  // The list holds a single conversation, named by the same clientMessageInbox key that the assign
  // and resolve messages carry.
  const JsonFields body{
      {QStringLiteral("fqdn"), host},
      {QStringLiteral("status"), QStringLiteral("manual")},
      {QStringLiteral("clientmessagelist"),
       QJsonArray{QJsonObject{{QStringLiteral("messageID"), QStringLiteral("0")},
                              {QStringLiteral("member"), ChatContractMapper::clientMessageInbox(identity, thread)}}}},
  };
  const HttpResponse response = co_await ApiClient::post(*url, body, true, kTimeoutMs);
  if (response.failed()) co_return ChatResult<bool>::failure(response.error);
  if (!response.isSuccess()) co_return ChatResult<bool>::failure(QStringLiteral("CSV export failed with HTTP %1").arg(response.status));
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
  if (error.error != QJsonParseError::NoError) co_return ChatResult<bool>::failure(QStringLiteral("the answer is not JSON"));
  const QJsonObject object = doc.object();
  if (doc.isObject() && object.value(QStringLiteral("result")) == QJsonValue(QStringLiteral("success"))) {
    const QJsonValue conversations = object.value(QStringLiteral("conversations"));
    // The outer success only says that the request was handled; each conversation has its own
    // result. One success among them is enough for true. An empty list, or a member that is not a
    // list, gives a successful result holding false.
    bool exported = false;
    for (const QJsonValue& c : conversations.toArray()) {
      if (c.isObject() && c.toObject().value(QStringLiteral("result")) == QJsonValue(QStringLiteral("success"))) exported = true;
    }
    co_return ChatResult<bool>::success(conversations.isArray() && exported);
  }
  const QString message = doc.isObject() ? asText(object.value(QStringLiteral("message"))) : QString();
  co_return ChatResult<bool>::failure(message.isEmpty() ? QStringLiteral("CSV export failed.") : message);
}

bool ChatApi::isFetchable(const QString& url, const QString& host) { return ChatAttachment::isTenantFileUrl(url, host); }

QCoro::Task<ChatResult<QByteArray>> ChatApi::fetchAttachment(ChatAttachment attachment) const {
  const QString host = host_;
  // The test for an address must stand first, since the second half dereferences the optional.
  // Both cases end here without a request.
  if (!attachment.url || !isFetchable(*attachment.url, host)) {
    co_return ChatResult<QByteArray>::failure(QStringLiteral("the file has no address on the chat server"));
  }
  // A plain GET: the session cookie never goes to an address built from a customer's text.
  const HttpResponse response = co_await ApiClient::getPublic(QUrl(*attachment.url), kTimeoutMs);
  if (response.failed()) co_return ChatResult<QByteArray>::failure(response.error);
  if (!response.isSuccess()) co_return ChatResult<QByteArray>::failure(QStringLiteral("HTTP %1").arg(response.status));
  co_return ChatResult<QByteArray>::success(response.body);
}

}  // namespace tesmo
