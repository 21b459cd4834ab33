// The chat page's views without a server: the shared rules (badges, names, times, links), the
// composer (Enter, Shift+Enter, input-method composition, refused sends, file limits, emoji),
// the message list (rows that stay keep their place, older pages keep the reader's place), the
// image caps, the thread list (sections, filters, "99+", "See more"), the two dialogs and the
// page's two widths.
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/screens/chat_screen.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_conversation_pane.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_emoji_picker.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_info_panel.h"
#include "tesmo_desktop/features/chat/widgets/chat_message_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"
#include "tests/chat/chat_service_access.h"
#include "tests/support/test_env.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"

namespace {

using namespace tesmo;

ChatThread thread(const QString& id, ChatChannel channel = ChatChannel::website, ChatRoomStatus status = ChatRoomStatus::active,
                  int unread = 0, QStringList queues = {}) {
  ChatThread t;
  t.id = id;
  t.clientId = id;
  t.username = QStringLiteral("Client ") + id;
  t.channel = channel;
  t.roomStatus = status;
  t.unreadCount = unread;
  t.queueIds = queues;
  return t;
}

ChatMessage message(const QString& id, const QString& text, const QDateTime& time, ChatMessageRole role = ChatMessageRole::client) {
  ChatMessage m;
  m.id = id;
  m.text = text;
  m.time = time;
  m.role = role;
  m.senderName = role == ChatMessageRole::client ? QStringLiteral("Anna") : QStringLiteral("1001");
  return m;
}

// The widgets read their texts from the nearest localisation scope: they live under this one.
struct ScopedHost {
  ScopedHost() { AppLocalizationsScope::install(&widget, AppLocale::language(QStringLiteral("en"))); }
  QWidget widget;
};

quint32 crc32(const QByteArray& data) {
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : data) {
    c ^= quint8(ch);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

QByteArray pngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

// ---------------------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------------------

TEST(ChatViewRules, LongTextsAreCutBeforeAnythingIsLaidOut) {
  const QString face = QStringLiteral("\U0001F600");  // two UTF-16 units
  EXPECT_EQ(clipForDisplay(QStringLiteral("  short  "), 10), "short  ");
  EXPECT_EQ(clipForDisplay(QStringLiteral("abcdefgh"), 4), QStringLiteral("abcd\u2026"));
  EXPECT_EQ(clipForDisplay(QStringLiteral("abc ") + face + QStringLiteral("def"), 5), QStringLiteral("abc\u2026"));
  EXPECT_EQ(clipForDisplay(QString(30'000'000, QLatin1Char('x')), kPreviewChars).size(), kPreviewChars + 1);
  EXPECT_EQ(bubbleText(QStringLiteral("hello"), 5).cut, false);
  const BubbleText cut = bubbleText(QStringLiteral("ab") + face, 3);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.shown, QStringLiteral("ab\u2026"));
  EXPECT_EQ(nextBubbleLimit(kBubbleTextChars), 4 * kBubbleTextChars);
}

TEST(ChatViewRules, BadgesNamesTimesAndLinks) {
  struct Badge {
    int count;
    int cap;
    const char* text;
  };
  for (const Badge& b : {Badge{0, 99, ""}, Badge{-3, 99, ""}, Badge{99, 99, "99"}, Badge{100, 99, "99+"}, Badge{150, 99, "99+"},
                         Badge{9, 9, "9"}, Badge{10, 9, "9+"}}) {
    EXPECT_EQ(badgeText(b.count, b.cap), QString::fromLatin1(b.text)) << b.count;
  }
  struct Name {
    const char* in;
    const char* out;
  };
  for (const Name& n : {Name{"a:b*c.png", "a_b_c.png"}, Name{"   ", "attachment"}, Name{" \\/:*?\"<>| ", "_________"},
                        Name{"..", "__"}, Name{"../../etc/passwd", ".._.._etc_passwd"}, Name{"re\nport.pdf", "re_port.pdf"},
                        // A name that shows as "invoiceexe.pdf" is suggested as what it is.
                        Name{"invoice\u202Efdp.exe", "invoicefdp.exe"}, Name{"\u2067a\u2069\u200F.txt", "a.txt"}}) {
    EXPECT_EQ(safeAttachmentFileName(QString::fromUtf8(n.in)), QString::fromUtf8(n.out)) << n.in;
  }
  const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
  EXPECT_EQ(safeAttachmentFileName(longName).size(), 180);
  EXPECT_TRUE(safeAttachmentFileName(longName).endsWith(QLatin1String(".pdf")));

  // Times and dates in the language's own form, the clock of both alike.
  const QString en = QStringLiteral("en"), de = QStringLiteral("de");
  EXPECT_EQ(chatMessageTime(QDateTime(QDate(2024, 3, 5), QTime(0, 5)), en), "12:05 AM");
  EXPECT_EQ(chatMessageTime(QDateTime(QDate(2024, 3, 5), QTime(9, 5)), en), "9:05 AM");
  EXPECT_EQ(chatMessageTime(QDateTime(QDate(2024, 3, 5), QTime(12, 30)), en), "12:30 PM");
  EXPECT_EQ(chatMessageTime(QDateTime(QDate(2024, 3, 5), QTime(23, 59)), en), "11:59 PM");
  EXPECT_EQ(chatMessageTime(QDateTime(QDate(2024, 3, 5), QTime(23, 59)), de), "23:59");
  EXPECT_EQ(chatTimestamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7)), en), "3/5/2024, 9:07 AM");
  EXPECT_EQ(chatTimestamp(QDateTime(QDate(2024, 3, 5), QTime(9, 7)), de), "5.3.2024, 09:07");
  EXPECT_EQ(chatTimestamp(std::nullopt, en), "");

  for (const char* ok : {"https://tenant.example/a.pdf", "HTTPS://x.example", "https://tenant.example:8443/a%20b.pdf"}) {
    EXPECT_TRUE(isOpenableLink(QUrl(QString::fromLatin1(ok)))) << ok;
  }
  for (const char* bad : {"http://tenant.example/a.pdf", "https://user:pw@tenant.example/a.pdf", "https://user@tenant.example/",
                          "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "https://", "mailto:a@b.c", "/tmp/x"}) {
    EXPECT_FALSE(isOpenableLink(QUrl(QString::fromLatin1(bad)))) << bad;
  }
  EXPECT_EQ(queueAccent(QString()), QColor::fromRgba(0xFF359DD9));
  EXPECT_EQ(queueAccent(QStringLiteral("9001")), queueAccent(QStringLiteral("9001")));
  EXPECT_EQ(daySeparatorKind(QDate(2024, 3, 5), QDate(2024, 3, 5)), DaySeparatorKind::today);
  EXPECT_EQ(daySeparatorKind(QDate(2024, 3, 4), QDate(2024, 3, 5)), DaySeparatorKind::yesterday);
  EXPECT_EQ(daySeparatorKind(QDate(2024, 3, 3), QDate(2024, 3, 5)), DaySeparatorKind::date);
}

TEST(ChatViewRules, ThreadTileTextsAndRawValues) {
  ChatThread sms = thread("t1", ChatChannel::twilio);
  sms.appId = QStringLiteral("  Support Bot ");
  EXPECT_EQ(chatBotLabel(sms), "Support Bot (sms)");
  ChatThread web = thread("t2");
  EXPECT_EQ(chatBotLabel(web), "");
  web.appId = QStringLiteral("Helper");
  EXPECT_EQ(chatBotLabel(web), "Helper");

  ChatThread upload = thread("t3");
  upload.lastMessage = QStringLiteral(" chat_file_upload/website/anna/123-photo.png ");
  EXPECT_EQ(chatPreviewText(upload, "Attachment sent", "Attachment"), "Attachment");
  upload.raw.insert(QStringLiteral("sender_username"), QStringLiteral("1001-Agent"));
  EXPECT_EQ(chatPreviewText(upload, "Attachment sent", "Attachment"), "Attachment sent");
  upload.lastMessage = QStringLiteral("  hello  ");
  EXPECT_EQ(chatPreviewText(upload, "Attachment sent", "Attachment"), "hello");

  ChatThread raw = thread("t4");
  raw.raw.insert(QStringLiteral("ratings"), QStringLiteral("null"));
  raw.raw.insert(QStringLiteral("rating"), QStringLiteral(" 5 "));
  raw.raw.insert(QStringLiteral("currentUrl"), QStringLiteral("  "));
  EXPECT_EQ(rawThreadValue(raw, {QStringLiteral("ratings"), QStringLiteral("rating")}), "5");
  EXPECT_EQ(rawThreadValue(raw, {QStringLiteral("currentUrl"), QStringLiteral("website")}), "");
}

// ---------------------------------------------------------------------------------------
// Composer
// ---------------------------------------------------------------------------------------

struct ComposerFixture : ::testing::Test {
  ScopedHost host;
  QList<std::pair<QString, QList<ChatAttachment>>> sent;
  QStringList problems;
  bool accept = true;
  std::unique_ptr<ChatComposer> composer;

  void make(std::optional<int> maxFiles = ChatComposer::kCustomerMaxFiles, std::optional<qint64> maxBytes = 1000) {
    ChatComposer::Options o;
    o.onSend = [this](const QString& text, const QList<ChatAttachment>& files) {
      sent.append({text, files});
      return accept;
    };
    o.maxAttachments = maxFiles;
    o.maxAttachmentBytes = maxBytes;
    o.onAttachmentProblems = [this](const QStringList& p) { problems += p; };
    composer = std::make_unique<ChatComposer>(o, &host.widget);
    composer->setWindowFlag(Qt::Window);
    composer->resize(500, 200);
    composer->show();
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(composer->field(), Qt::Key(k), mods); }
  QString file(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(ComposerFixture, EnterSendsShiftEnterBreaksAndBlanksDoNothing) {
  make();
  composer->field()->setFocus();
  // Only blanks: Enter neither sends nor adds a line break.
  QTest::keyClicks(composer->field(), "   ");
  key(Qt::Key_Return);
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(composer->text(), "   ");
  composer->setText(QString());
  QTest::keyClicks(composer->field(), "Hello");
  key(Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(composer->field(), "there");
  EXPECT_EQ(composer->text(), "Hello\nthere");
  key(Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].first, "Hello\nthere");
  EXPECT_EQ(composer->text(), "");

  // While an input method composes, Enter commits the composition and sends nothing.
  QInputMethodEvent preedit(QStringLiteral("にほ"), {});
  QApplication::sendEvent(composer->field(), &preedit);
  EXPECT_TRUE(composer->field()->isComposing());
  key(Qt::Key_Return);
  EXPECT_EQ(sent.size(), 1);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("日本"));
  QApplication::sendEvent(composer->field(), &commit);
  EXPECT_FALSE(composer->field()->isComposing());
  key(Qt::Key_Return);
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[1].first, "日本");
}

TEST_F(ComposerFixture, ARefusedMessageStaysAndADisabledComposerSendsNothing) {
  make();
  accept = false;
  composer->setText(QStringLiteral("  keep me  "));
  composer->addFiles({file("a.txt", 10)});
  composer->send();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].first, "keep me");
  EXPECT_EQ(composer->text(), "  keep me  ");
  EXPECT_EQ(composer->attachments().size(), 1);
  accept = true;
  composer->send();
  EXPECT_EQ(composer->text(), "");
  EXPECT_TRUE(composer->attachments().isEmpty());

  composer->setEnabledState(false);
  composer->setText(QStringLiteral("nope"));
  composer->send();
  EXPECT_EQ(sent.size(), 2);
  EXPECT_FALSE(composer->field()->isEnabled());
  EXPECT_FALSE(composer->sendButton()->isEnabled());
  EXPECT_FALSE(composer->attachButton()->isEnabled());
  EXPECT_FALSE(composer->emojiButton()->isEnabled());
}

TEST_F(ComposerFixture, FilesHaveSizeAndCountLimitsAndProblemsAreReported) {
  make(3, 1000);
  // Exactly the limit is accepted; one byte more is refused and reported; the rest stays.
  composer->addFiles({file("exact.pdf", 1000), file("big.pdf", 1001), dir.filePath("missing.pdf"), file("c.png", 5)});
  ASSERT_EQ(composer->attachments().size(), 2);
  EXPECT_EQ(composer->attachments()[0].name, "exact.pdf");
  EXPECT_EQ(composer->attachments()[0].size, 1000);
  EXPECT_EQ(composer->attachments()[0].bytes->size(), 1000);
  EXPECT_EQ(composer->attachments()[1].mimeType, "image/png");
  ASSERT_EQ(problems.size(), 2);
  EXPECT_TRUE(problems[0].contains("big.pdf"));
  EXPECT_TRUE(problems[1].contains("missing.pdf"));
  // Five more with a limit of 3: the newest 3 stay, and that is said.
  problems.clear();
  composer->addFiles({file("1", 1), file("2", 1), file("3", 1), file("4", 1), file("5", 1)});
  QStringList names;
  for (const auto& a : composer->attachments()) names << a.name;
  EXPECT_EQ(names, (QStringList{"3", "4", "5"}));
  EXPECT_EQ(problems.size(), 1);
  composer->removeAttachment(0);
  EXPECT_EQ(composer->attachments().size(), 2);

  // With a limit of one a second pick replaces the first, without a report.
  make(1, 1000);
  problems.clear();
  composer->addFiles({file("first", 1)});
  composer->addFiles({file("second", 1)});
  ASSERT_EQ(composer->attachments().size(), 1);
  EXPECT_EQ(composer->attachments()[0].name, "second");
  EXPECT_TRUE(problems.isEmpty());
}

TEST_F(ComposerFixture, EmojisReplaceTheSelectionAndBackspaceRemovesWholeEmojis) {
  make();
  composer->setText(QStringLiteral("say hello"));
  QTextCursor c = composer->field()->textCursor();
  c.setPosition(4);
  c.setPosition(9, QTextCursor::KeepAnchor);
  composer->field()->setTextCursor(c);
  composer->onEmojiSelected({}, QString::fromUtf8("👋"));
  EXPECT_EQ(composer->text(), QString::fromUtf8("say 👋"));
  EXPECT_EQ(composer->field()->textCursor().position(), composer->text().size());
  EXPECT_FALSE(composer->field()->textCursor().hasSelection());
  // A family (joined with zero-width joiners), a flag and a toned hand go whole.
  const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
  const QString flag = QString::fromUtf8("🇩🇪");
  const QString hand = ChatEmojiPicker::withSkinTone({QString::fromUtf8("👍"), {}, true}, 3);
  EXPECT_EQ(hand, QString::fromUtf8("👍🏽"));
  composer->setText(QStringLiteral("a") + family + flag + hand);
  composer->field()->moveCursor(QTextCursor::End);
  composer->onBackspace();
  EXPECT_EQ(composer->text(), QStringLiteral("a") + family + flag);
  composer->onBackspace();
  EXPECT_EQ(composer->text(), QStringLiteral("a") + family);
  composer->onBackspace();
  EXPECT_EQ(composer->text(), QStringLiteral("a"));
  composer->field()->moveCursor(QTextCursor::Start);
  composer->onBackspace();
  EXPECT_EQ(composer->text(), QStringLiteral("a"));

  // The picker: toggling moves the focus, a choice lands in the field and in "recently used".
  ChatEmojiPicker::clearRecent();
  composer->setText(QString());
  composer->toggleEmojiPicker();
  EXPECT_TRUE(composer->isEmojiPickerShown());
  composer->emojiPicker()->setSearch(QStringLiteral("thumbs"));
  EXPECT_EQ(composer->emojiPicker()->shown(), (QStringList{QString::fromUtf8("👍"), QString::fromUtf8("👎")}));
  composer->emojiPicker()->choose(QString::fromUtf8("👍"));
  EXPECT_EQ(composer->text(), QString::fromUtf8("👍"));
  EXPECT_EQ(ChatEmojiPicker::recent(), QStringList{QString::fromUtf8("👍")});
  composer->toggleEmojiPicker();
  EXPECT_FALSE(composer->isEmojiPickerShown());
}

// ---------------------------------------------------------------------------------------
// Message list and images
// ---------------------------------------------------------------------------------------

TEST(ChatMessageList, RowsThatStayKeepTheirPlaceAndDaysAreSeparated) {
  ChatMessageListModel model;
  const QDateTime day1(QDate(2024, 3, 4), QTime(10, 0));
  const QDateTime day2(QDate(2024, 3, 5), QTime(9, 0));
  QList<ChatMessage> list{message("m3", "c", day1), message("m4", "d", day2), message("local_1", "e", day2, ChatMessageRole::agent)};
  model.setMessages(list, {}, false);
  // day, m3, day, m4, echo
  ASSERT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.item(0).kind, ChatMessageListModel::Kind::day);
  EXPECT_EQ(model.item(2).day, QDate(2024, 3, 5));

  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // An older page in front (same first day): only the new rows go in, at the top.
  QList<ChatMessage> older{message("m1", "a", day1.addSecs(-60)), message("m2", "b", day1.addSecs(-30))};
  model.setMessages(older + list, {}, false);
  ASSERT_EQ(inserted.size(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 1);
  EXPECT_EQ(inserted[0][2].toInt(), 2);
  EXPECT_EQ(model.rowCount(), 7);
  // The echo replaced by the server's copy: one row out, one in, at the end.
  QList<ChatMessage> all = older + list;
  all.last() = message("srv-5", "e", day2, ChatMessageRole::agent);
  model.setMessages(all, {}, false);
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(inserted.size(), 2);
  EXPECT_EQ(inserted[1][1].toInt(), 6);
  EXPECT_EQ(model.rowOfMessage("srv-5"), 6);
  EXPECT_EQ(reset.size(), 0);
  // The progress row of an older page stands first.
  model.setMessages(all, {}, true);
  EXPECT_EQ(model.item(0).kind, ChatMessageListModel::Kind::loadingOlder);
  EXPECT_EQ(model.rowOfMessage("m1"), 2);
}

TEST(ChatMessageList, ALongTextIsLaidOutFromItsStartAndShowMoreLaysOutMore) {
  ChatMessageListView view(nullptr);
  view.resize(600, 500);
  const QString text = QStringLiteral("word ").repeated(1'000'000);  // 5 MB from a customer
  view.messageModel()->setMessages({message("long", text, QDateTime::currentDateTime())}, {}, false);
  view.show();
  view.layoutNow();
  const int row = view.messageModel()->rowOfMessage("long");
  const QModelIndex index = view.messageModel()->index(row);
  const int before = view.visualRect(index).height();
  const auto layout = view.messageDelegate()->layoutFor(view.messageModel()->message(0), std::nullopt, view.viewport()->width(), view.font());
  ASSERT_FALSE(layout.more.isNull());
  EXPECT_LT(before, 2000);  // the start of the text, not five megabytes of it
  view.scrollTo(index, QAbstractItemView::PositionAtBottom);
  const QPoint link = (layout.more.center() + QPointF(view.visualRect(index).topLeft())).toPoint();
  ASSERT_EQ(view.showMoreAt(link), 0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, link);
  EXPECT_EQ(view.messageDelegate()->textLimit("long"), 4 * kBubbleTextChars);
  view.layoutNow();
  EXPECT_GT(view.visualRect(index).height(), before);
}

// Image plug-ins mapped into this process ("libqjpeg.so", ...).
QSet<QByteArray> loadedImagePlugIns() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  QSet<QByteArray> out;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    if (line.contains("/imageformats/")) out.insert(line.mid(line.lastIndexOf('/') + 1));
  }
  return out;
}

// A PNG and a JPEG are decoded by their own readers alone: every other image plug-in (and the
// libraries behind it) stays unloaded. Bytes made by ImageMagick, not by Qt, whose writer loads
// them all.
TEST(ChatImages, ACommonFormatLoadsOnlyItsOwnReader) {
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAGAQMAAADEy024AAAAA1BMVEX/AAAZ4gk3AAAAC0lEQVQI12NgQAAAAAwAAeQ06mYAAAAASUVORK5CYII=");
  const QByteArray jpeg = QByteArray::fromBase64(
      "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeF"
      "xlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2P/wAARCAAGAAgDASIA"
      "AhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAUEQEAAAAAAAAA"
      "AAAAAAAAAAAA/9oADAMBAAIRAxEAPwCKALXj/9k=");
  // ctest runs every case in a process of its own; after other cases in the same process the
  // plug-ins may be there already and nothing is left to see.
  if (!loadedImagePlugIns().isEmpty()) GTEST_SKIP() << "image plug-ins loaded before this case";
  QString why;
  const auto fromPng = ChatImageCache::decode(png, QSize(480, 360), &why);
  ASSERT_TRUE(fromPng.has_value()) << why.toStdString();
  EXPECT_EQ(fromPng->size(), QSize(8, 6));
  EXPECT_EQ(fromPng->pixelColor(3, 3), QColor(Qt::red));
  EXPECT_EQ(loadedImagePlugIns(), QSet<QByteArray>{});
  const auto fromJpeg = ChatImageCache::decode(jpeg, QSize(480, 360), &why);
  ASSERT_TRUE(fromJpeg.has_value()) << why.toStdString();
  EXPECT_EQ(fromJpeg->size(), QSize(8, 6));
  EXPECT_EQ(loadedImagePlugIns(), QSet<QByteArray>{"libqjpeg.so"});
  // A JPEG named by its first bytes but broken after them is still refused.
  EXPECT_FALSE(ChatImageCache::decode(jpeg.left(30), QSize(480, 360), &why).has_value());
  EXPECT_FALSE(why.isEmpty());
  // Bytes no common format names go through the full check by content, which refuses SVG.
  EXPECT_EQ(ChatImageCache::formatByMagic("<svg xmlns='http://www.w3.org/2000/svg'/>"), QByteArray());
  EXPECT_EQ(ChatImageCache::formatByMagic(png), "png");
  EXPECT_EQ(ChatImageCache::formatByMagic(jpeg), "jpeg");
}

TEST(ChatImages, DecodingHasCapsAndKnowsItsFormats) {
  QString why;
  const auto big = ChatImageCache::decode(pngBytes(1600, 1200), QSize(480, 360), &why);
  ASSERT_TRUE(big.has_value()) << why;
  EXPECT_EQ(big->size(), QSize(480, 360));
  const auto small = ChatImageCache::decode(pngBytes(100, 50), QSize(480, 360));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->size(), QSize(100, 50));
  // SVG is never decoded, whatever the name says; broken data is broken.
  const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";
  EXPECT_FALSE(ChatImageCache::decode(svg, QSize(480, 360), &why).has_value());
  EXPECT_EQ(why, "format not decoded");
  EXPECT_FALSE(ChatImageCache::decode(pngBytes(10, 10).left(40), QSize(480, 360), &why).has_value());
  // A header that claims 60000 x 60000 pixels is refused before any pixel is decoded.
  QByteArray huge = pngBytes(10, 10);
  huge[16] = 0, huge[17] = 0, huge[18] = char(0xEA), huge[19] = char(0x60);  // width 60000
  huge[20] = 0, huge[21] = 0, huge[22] = char(0xEA), huge[23] = char(0x60);  // height 60000
  const quint32 crc = crc32(huge.mid(12, 17));  // the header chunk's type and data
  for (int i = 0; i < 4; ++i) huge[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
  EXPECT_FALSE(ChatImageCache::decode(huge, QSize(480, 360), &why).has_value());
  EXPECT_EQ(why, "image too large");

  // The cache decodes on its own turn, never while a row paints.
  ChatImageCache cache;
  ChatAttachment a;
  a.name = QStringLiteral("x.png");
  a.bytes = pngBytes(800, 600);
  EXPECT_EQ(cache.thumbnail(QStringLiteral("m1"), a).state, ChatImageCache::State::pending);
  EXPECT_EQ(cache.pendingDecodes(), 1);
  QSignalSpy ready(&cache, &ChatImageCache::ready);
  ASSERT_TRUE(ready.wait(2000));
  const auto entry = cache.thumbnail(QStringLiteral("m1"), a);
  EXPECT_EQ(entry.state, ChatImageCache::State::ready);
  EXPECT_EQ(entry.pixmap.size(), QSize(480, 360));
  ChatAttachment fake;
  fake.name = QStringLiteral("icon.png");
  fake.bytes = svg;
  cache.thumbnail(QStringLiteral("m2"), fake);
  cache.flush();
  EXPECT_EQ(cache.thumbnail(QStringLiteral("m2"), fake).state, ChatImageCache::State::unsupported);
}

// ---------------------------------------------------------------------------------------
// Thread list, dialogs and the page
// ---------------------------------------------------------------------------------------

struct ChatPageFixture : ::testing::Test {
  ScopedHost host;
  void SetUp() override {
    ChatIdentity me;
    me.extension = QStringLiteral("1001");
    me.username = QStringLiteral("alice");
    me.email = QStringLiteral("alice@tenant.example");
    me.domain = QStringLiteral("tenant.example");
    ChatServiceTestAccess::signIn(chat, me);
    chat.loadAssignedQueueIds({QStringLiteral("9001"), QStringLiteral("9002")});
  }
  ChatService chat;
};

TEST_F(ChatPageFixture, QueueSectionsFilterFoldAndCount) {
  QList<ChatThread> threads;
  for (int i = 0; i < 150; ++i) threads << thread(QStringLiteral("u%1").arg(i), ChatChannel::website, ChatRoomStatus::active, 1, {"9001"});
  threads << thread("free", ChatChannel::telegram, ChatRoomStatus::fresh, 0, {});
  ChatServiceTestAccess::setThreads(chat, threads, true);
  ChatThreadListModel model(&chat);
  model.refresh();
  // Section 9001: header with 150 unread conversations, its tiles; 9002 empty; then the
  // unqueued conversation and "See more".
  ASSERT_EQ(model.row(0).kind, ChatThreadListModel::Kind::queueHeader);
  EXPECT_EQ(model.row(0).unread, 150);
  EXPECT_EQ(badgeText(model.row(0).unread), "99+");
  EXPECT_EQ(model.row(151).kind, ChatThreadListModel::Kind::queueHeader);
  EXPECT_EQ(model.row(151).unread, 0);
  EXPECT_EQ(model.row(152).kind, ChatThreadListModel::Kind::note);
  EXPECT_EQ(model.row(152).note, ChatThreadListModel::Note::noQueueChats);
  EXPECT_EQ(model.thread(model.row(153).threadIndex).id, "free");
  EXPECT_EQ(model.row(154).kind, ChatThreadListModel::Kind::seeMore);

  // "Closed" matches nothing in 9001; its own filter, kept across refreshes.
  model.setSectionFilter("9001", QueueFilter::closed);
  model.refresh();
  EXPECT_EQ(model.row(1).kind, ChatThreadListModel::Kind::note);
  EXPECT_EQ(model.row(1).note, ChatThreadListModel::Note::noFilterMatches);
  EXPECT_EQ(model.section("9002").filter, QueueFilter::all);
  model.setSectionFilter("9001", QueueFilter::all);
  model.toggleSection("9001");
  EXPECT_EQ(model.row(1).kind, ChatThreadListModel::Kind::queueHeader);

  // "See more" needs 20 loaded threads, more on the server and no search term.
  ChatServiceTestAccess::setThreads(chat, threads.mid(0, 19), true);
  model.refresh();
  EXPECT_NE(model.row(model.rowCount() - 1).kind, ChatThreadListModel::Kind::seeMore);
  ChatServiceTestAccess::setThreads(chat, threads.mid(0, 20), true);
  model.refresh();
  EXPECT_EQ(model.row(model.rowCount() - 1).kind, ChatThreadListModel::Kind::seeMore);
  chat.setSearchTerm(QStringLiteral("  CLIENT U1 "));
  model.refresh();
  EXPECT_NE(model.row(model.rowCount() - 1).kind, ChatThreadListModel::Kind::seeMore);
  EXPECT_EQ(model.visibleThreads().size(), 11);  // u1, u10..u19
}

TEST_F(ChatPageFixture, SettingsPanelChecksThenSavesOrSaysChatIsDown) {
  ChatSettingsPanel panel(&chat, &host.widget);
  // Alerts on: the address needs an "@".
  panel.emailField()->setText(QStringLiteral("  a "));
  panel.emailAlerts()->setChecked(true);
  EXPECT_FALSE(panel.save());
  EXPECT_EQ(panel.errorText(), "Please enter a valid email address.");
  panel.emailField()->setText(QStringLiteral(" a@b "));
  // AI on with ChatGPT and only a Gemini token: the chosen provider's token is missing.
  panel.aiEnabled()->setChecked(true);
  panel.chatgptChip()->click();
  panel.geminiToken()->editor()->setText(QStringLiteral("g-token"));
  EXPECT_FALSE(panel.save());
  EXPECT_EQ(panel.errorText(), "Please enter the API token for the selected AI provider.");
  panel.chatgptChip()->click();  // tapping the selected chip keeps it
  EXPECT_EQ(panel.provider(), "chatgpt");
  panel.geminiChip()->click();
  // Checks pass; without a chat channel the request cannot go out and the dialog says so.
  EXPECT_FALSE(panel.save());
  EXPECT_EQ(panel.errorText(), "Could not save chat settings. Chat is not connected.");
  // Tokens are masked, with a clear button while they hold text.
  EXPECT_EQ(panel.geminiToken()->editor()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(panel.geminiToken()->clearAction()->isVisible());
  panel.geminiToken()->clearAction()->trigger();
  EXPECT_EQ(panel.geminiToken()->text(), "");
  EXPECT_FALSE(panel.geminiToken()->clearAction()->isVisible());
}

TEST_F(ChatPageFixture, TransferPanelPreselectsFiltersAndReturnsEverySharedKey) {
  const QVariantList rows{
      QVariantMap{{"extension", "1002"}, {"extension2", "2002"}, {"firstname", "Bob"}, {"email", "bob@tenant.example"}},
      QVariantMap{{"extension", "1003"}, {"firstname", "Carol"}, {"email", "carol.support@tenant.example"}},
      QVariantMap{{"extension", "1004"}, {"extension2", "2002"}, {"firstname", "Bob too"}},
  };
  chat.loadAgents(rows);
  ChatThread open = thread("x");
  open.assignedAgents = {QStringLiteral("2002")};
  ChatServiceTestAccess::open(chat, open);
  ChatAgentTransferPanel panel(&chat, &host.widget);
  EXPECT_EQ(panel.selectedKey(), "2002");
  EXPECT_TRUE(panel.transferButton()->isEnabled());
  // Part of an e-mail finds Carol; spaces list everyone; filtering keeps the selection.
  panel.setQuery(QStringLiteral(" SUPPORT@ "));
  ASSERT_EQ(panel.listed().size(), 1);
  EXPECT_EQ(panel.listed()[0].extension, "1003");
  EXPECT_EQ(panel.result().size(), 2);
  panel.setQuery(QStringLiteral("   "));
  EXPECT_EQ(panel.listed().size(), 3);
  // Tapping the selected card clears; two cards share the key and are returned together.
  panel.tapRow(0);
  EXPECT_FALSE(panel.transferButton()->isEnabled());
  panel.tapRow(2);
  QStringList picked;
  for (const ChatAgent& a : panel.result()) picked << a.extension;
  EXPECT_EQ(picked, (QStringList{"1002", "1004"}));
  panel.setChecked(0, false);
  EXPECT_TRUE(panel.result().isEmpty());
}

TEST_F(ChatPageFixture, TwoPanesFrom760AndOneBelowWithTheConversationReplacingTheList) {
  ChatServiceTestAccess::setThreads(chat, {thread("a", ChatChannel::whatsapp, ChatRoomStatus::closed, 3, {"9001"})});
  ChatScreen screen(&chat, &host.widget);
  screen.setWindowFlag(Qt::Window);
  auto bodyWidth = [&] { return screen.findChild<QWidget*>("chatBody")->width(); };
  screen.resize(760 + 48, 700);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_EQ(bodyWidth(), 760);
  EXPECT_TRUE(screen.threadPane()->isVisible());
  EXPECT_TRUE(screen.conversationPane()->isVisible());
  EXPECT_EQ(screen.threadPane()->width(), 330);
  screen.resize(759 + 48, 700);
  QApplication::processEvents();
  ASSERT_EQ(bodyWidth(), 759);
  EXPECT_TRUE(screen.threadPane()->isVisible());
  EXPECT_FALSE(screen.conversationPane()->isVisible());
  // Opening replaces the list; the back arrow returns to it.
  ChatServiceTestAccess::open(chat, chat.threads()[0]);
  ChatServiceTestAccess::setMessages(chat, {message("m1", "hi", QDateTime::currentDateTime())});
  EXPECT_FALSE(screen.threadPane()->isVisible());
  EXPECT_TRUE(screen.conversationPane()->isVisible());
  ASSERT_TRUE(screen.conversationPane()->backButton()->isVisible());
  // A closed conversation: transfer, take, resolve and the composer are off; info and export on.
  EXPECT_FALSE(screen.conversationPane()->transferButton()->isEnabled());
  EXPECT_FALSE(screen.conversationPane()->composer()->isEnabledState());
  QStringList enabled;
  for (QAction* a : screen.conversationPane()->actionsMenu()->actions()) {
    if (a->isEnabled()) enabled << a->data().toString();
  }
  EXPECT_EQ(enabled, (QStringList{"info", "export"}));
  screen.conversationPane()->backButton()->click();
  EXPECT_TRUE(screen.threadPane()->isVisible());
  // The settings button only for permission mode 7.
  EXPECT_FALSE(screen.settingsButton()->isVisible());
  ChatServiceTestAccess::setPermissionMode(chat, 7);
  EXPECT_TRUE(screen.settingsButton()->isVisible());
  ChatServiceTestAccess::setPermissionMode(chat, 8);
  EXPECT_FALSE(screen.settingsButton()->isVisible());
}

TEST_F(ChatPageFixture, InfoPanelShowsIdentityStatusAndFeedbackOnlyWithARating) {
  ChatThread t = thread("c-1");
  t.email.clear();
  t.ip = QStringLiteral("203.0.113.9");
  t.raw.insert(QStringLiteral("ratings"), QStringLiteral("  "));
  t.raw.insert(QStringLiteral("country"), QStringLiteral("Germany"));
  ChatDisplayInfoPanel panel(&chat, &host.widget);
  panel.setThread(t);
  EXPECT_EQ(panel.sections(), (QStringList{"IDENTITY", "STATUS"}));
  EXPECT_TRUE(panel.rows().contains("Email: -"));
  EXPECT_TRUE(panel.rows().contains("IP Address: 203.0.113.9"));
  EXPECT_TRUE(panel.rows().contains("Country: Germany"));
  t.raw.insert(QStringLiteral("rating"), 4);
  panel.setThread(t);
  EXPECT_EQ(panel.sections().last(), "FEEDBACK");
  EXPECT_TRUE(panel.rows().contains("Rating: 4"));
}

TEST_F(ChatPageFixture, OlderHistoryKeepsTheReaderPlaceAndNewMessagesGoToTheEnd) {
  ChatThread t = thread("a", ChatChannel::website, ChatRoomStatus::active, 0, {"9001"});
  ChatServiceTestAccess::setThreads(chat, {t});
  ChatServiceTestAccess::open(chat, t);
  const QDateTime base(QDate::currentDate(), QTime(8, 0));
  QList<ChatMessage> page;
  for (int i = 30; i < 60; ++i) page << message(QStringLiteral("m%1").arg(i), QStringLiteral("Message %1").arg(i), base.addSecs(i * 60));
  ChatConversationPane pane(&chat, nullptr, &host.widget);
  pane.setWindowFlag(Qt::Window);
  pane.resize(700, 500);
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  // No more history on the server: the test brings the older page in by hand.
  ChatServiceTestAccess::setMessages(chat, page, false);
  pane.refresh();
  ChatMessageListView* list = pane.messageList();
  QApplication::processEvents();
  QScrollBar* bar = list->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());  // opened at the newest message
  // The reader goes to the top: the row there now stays where it is when older rows arrive.
  bar->setValue(0);
  const int row = list->indexAt(QPoint(10, 40)).row();
  const QString topId = list->messageModel()->data(list->messageModel()->index(row), ChatMessageListModel::MessageIdRole).toString();
  const int yBefore = list->visualRect(list->messageModel()->index(row)).top();
  QList<ChatMessage> older;
  for (int i = 0; i < 30; ++i) older << message(QStringLiteral("m%1").arg(i), QStringLiteral("Message %1").arg(i), base.addSecs(i * 60));
  const ChatConversationPane::ScrollMark mark = pane.beginPreserve();
  ChatServiceTestAccess::setMessages(chat, older + page, false);
  pane.refresh();
  EXPECT_LT(bar->value(), bar->maximum());  // no jump to the end while the page goes in
  pane.endPreserve(mark);
  const int newRow = list->messageModel()->rowOfMessage(topId);
  EXPECT_GT(newRow, row);
  EXPECT_EQ(list->visualRect(list->messageModel()->index(newRow)).top(), yBefore);
  // A new message while reading at the top moves the view to the newest message.
  ChatServiceTestAccess::setMessages(chat, older + page + QList<ChatMessage>{message("m60", "new", base.addSecs(3700))}, false);
  pane.refresh();
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
