#pragma once
// What the pre-join lobby shows of a webinar: the banner image, and a card with the presenter,
// the start time as clock lines (the webinar's own time and zone, and the user's time when it
// differs) and a countdown chip that follows the server's clock rather than the device's.
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_room_records.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QVariantAnimation;

namespace tesmo::meet {

// "Starting shortly", "Starts in 5 minutes", "Starts in 1h 30m", "Starts in 2 days"; none once
// the start has come.
std::optional<QString> meetWebinarCountdownLabel(const QDateTime& start, const QDateTime& now);
// The date-time's own fields as they stand: "Tue 4 Mar, 3:05 PM" in English; another language
// writes its weekday, day and month and its clock its own way ("Dienstag, 4. März um 15:05").
QString meetWebinarDateTimeLabel(const QDateTime& dateTime);
// The webinar's time (with its zone name) and, when the device's offset at the start instant
// differs, the device's time followed by " your time"; nothing without a start time.
QStringList meetWebinarClockLines(const MeetWebinarLobby& lobby, const QTimeZone& deviceZone = QTimeZone::systemTimeZone());

// The countdown chip. The skew between the server's clock and the device's is measured when the
// chip starts and whenever it is given another server time; it redraws every 20 s.
class MeetWebinarStartsIn : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 20000;
  // now: the device's current UTC time (the system clock when unset).
  MeetWebinarStartsIn(QDateTime start, std::optional<QDateTime> serverTime, std::function<QDateTime()> now = {},
                      QWidget* parent = nullptr);
  void setServerTime(std::optional<QDateTime> serverTime);
  qint64 skewMs() const { return skewMs_; }
  // Recomputes the label (the timer calls it).
  void refresh();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors(const QWidget* context);
  QDateTime deviceNow() const;
  QDateTime start_;
  std::optional<QDateTime> serverTime_;
  std::function<QDateTime()> now_;
  qint64 skewMs_ = 0;
  QTimer* timer_ = nullptr;
};

// The card: presenter, schedule (clock lines and the countdown), and the social-links section.
class MeetWebinarDetails : public QFrame {
  Q_OBJECT
 public:
  MeetWebinarDetails(const MeetWebinarLobby& lobby, std::optional<QUrl> presenterPhoto, std::optional<QDateTime> serverTime,
                     bool compact, QWidget* parent = nullptr, const QTimeZone& deviceZone = QTimeZone::systemTimeZone());
  const MeetWebinarLobby& lobby() const { return lobby_; }
  // The clock lines shown, in order.
  QStringList clockLines() const { return lines_; }
  MeetWebinarStartsIn* startsIn() const { return startsIn_; }
  bool isEmpty() const { return sections_ == 0; }
  void setServerTime(std::optional<QDateTime> serverTime);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  MeetWebinarLobby lobby_;
  QList<QFrame*> dividers_;
  QList<QLabel*> strong_;
  QList<QLabel*> muted_;
  QRgb styledFor_ = 0;
  bool hasColors_ = false;
  QStringList lines_;
  MeetWebinarStartsIn* startsIn_ = nullptr;
  int sections_ = 0;
};

// The banner image: loaded from its address and scaled to fit; nothing at all (no space either)
// without an address or once the image failed to load. Another address tries again.
class MeetWebinarBanner : public QLabel {
  Q_OBJECT
 public:
  explicit MeetWebinarBanner(QWidget* parent = nullptr);
  void setAddress(std::optional<QUrl> address);
  std::optional<QUrl> address() const { return address_; }
  bool failed() const { return failed_; }
  bool loaded() const { return !image_.isNull(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  void load();
  void place();
  std::optional<QUrl> address_;
  bool failed_ = false;
  QImage image_;
  QPointer<QNetworkReply> reply_;
  QNetworkAccessManager* network_ = nullptr;
  QVariantAnimation* fade_ = nullptr;
  int placedWidth_ = -1;
};

}  // namespace tesmo::meet
