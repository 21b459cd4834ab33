#pragma once
// The chat's requests to the tenant REST interface (https, port 8443 of the chat host, through
// ApiClient with the session cookie and its one silent re-login): pages of the thread list,
// pages of a conversation's history, the CSV export by e-mail, and the download of a file a
// customer sent (without the session cookie).
//
// Failures are values: a result holds either the answer or the error text.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"
#include "tesmo_desktop/features/chat/models/chat_identity.h"
#include "tesmo_desktop/features/chat/models/chat_message.h"
#include "tesmo_desktop/features/chat/models/chat_thread.h"

namespace tesmo {

template <typename T>
struct ChatResult {
  std::optional<T> value;
  QString error;  // set when value is none

  bool ok() const { return value.has_value(); }
  static ChatResult success(T v) { return ChatResult{std::move(v), {}}; }
  static ChatResult failure(QString e) { return ChatResult{std::nullopt, std::move(e)}; }
};

class ChatApi {
 public:
  static constexpr int kTimeoutMs = 8000;
  static constexpr int kFirstPageCount = 20;

  explicit ChatApi(QString host) : host_(std::move(host)) {}
  const QString& host() const { return host_; }

  // Thread list -----------------------------------------------------------------------------
  // The first page (POST "chatadmin"): type is the room-status filter's number, all lists every
  // conversation of the agent's queues instead of the agent's own. An answer outside HTTP
  // 200-299, a transport error, a time-out and a body that is not JSON are failures; a JSON
  // answer of another shape is the empty page.
  QCoro::Task<ChatResult<ChatThreadPage>> loadThreadsPage(ChatIdentity identity, bool all, int type) const;
  // The next page, after the given number of listed threads.
  QCoro::Task<ChatResult<ChatThreadPage>> appendThreadsPage(ChatIdentity identity, int listed, bool all, int type) const;
  // The bodies of those requests, members in the server's order.
  static JsonFields threadsPageBody(const ChatIdentity& identity, const QString& host, bool all, int type, int page, int listed);

  // History -----------------------------------------------------------------------------------
  // A page of the conversation's history, offset = the messages already loaded. An answer that
  // is not a success is the empty page (the end of the history); a transport error, a time-out
  // or a body that is not JSON is a failure. A conversation whose key cannot be sent as one
  // path segment gets the empty page without a request.
  QCoro::Task<ChatResult<ChatMessagePage>> loadMessagePage(ChatThread thread, int offset = 0) const;
  // "chatadmin/chats/<code>/1/<key>/0/" for the first page, ".../<key>/<offset>" after it; the
  // key percent-encoded as one path segment. None when the key is only dots: the HTTP stack
  // would turn such a segment into a move up the path, and Qt decodes "%2E" back into ".".
  static std::optional<QString> historyPath(const ChatThread& thread, int offset);
  // The key as one percent-encoded path segment (RFC 3986 segment characters stay as they are).
  static QString encodePathSegment(const QString& segment);
  // Reads a history answer body (also used by the tests of odd answers).
  static std::optional<ChatMessagePage> parseHistoryPage(const QByteArray& body, const ChatThread& thread, const QString& host);

  // Export ------------------------------------------------------------------------------------
  // Asks the server to e-mail the conversation as CSV; true when at least one conversation was
  // exported, false when none had messages; failure texts "CSV export failed with HTTP <n>",
  // the server's message, or "CSV export failed.".
  QCoro::Task<ChatResult<bool>> requestCsvExport(ChatIdentity identity, ChatThread thread) const;

  // Attachments -------------------------------------------------------------------------------
  // The bytes of a received file: only an https address on the chat host, fetched without the
  // session cookie (the address comes from the customer's text).
  QCoro::Task<ChatResult<QByteArray>> fetchAttachment(ChatAttachment attachment) const;
  static bool isFetchable(const QString& url, const QString& host);

 private:
  QString host_;
};

}  // namespace tesmo
