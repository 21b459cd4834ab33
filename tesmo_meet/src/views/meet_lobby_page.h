#pragma once
// The pre-join page and its shared pieces: the layout with the preview column and the side
// column (side by side on a wide page, one under the other on a narrow one) and the "Powered by"
// mark under them, the lobby card, the section label, the meeting heading, the identity block
// that says as whom the user joins, and the primary join button. They keep no meeting state:
// they show what they are given.
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QRgb>
#include <QScrollArea>
#include <functional>
#include <optional>

class QBoxLayout;
class QVBoxLayout;

namespace tesmo::meet {

class MeetAvatar;
class MeetPoweredBy;
class MeetSpinnerTurn;

// How a pre-join page is laid out: the outer padding, the widest the content gets, the width
// from which the two columns stand side by side, the preview's share of 100 and the gap between
// the columns.
struct MeetLobbyLayoutOptions {
  QMargins padding{24, 24, 24, 24};
  int maxContentWidth = 1240;
  int breakpoint = 900;
  int previewShare = 62;
  int gap = 28;
};

// The pre-join page. Wide (an available width of at least the breakpoint): the preview column
// and the side column in a row, top-aligned, the preview taking its share of the width. Narrow:
// one column of the meeting information (when given), 16, the preview column, 20, the side
// column. "Powered by Tesmo" under either; the whole at most the maximum content width wide,
// centred at the top, scrolling inside the padding.
class MeetLobbyLayout : public QScrollArea {
  Q_OBJECT
 public:
  // The side column for the wide or the narrow form; asked again whenever the form changes (a
  // builder that hands back the same widget keeps it, another one replaces it).
  using SideBuilder = std::function<QWidget*(bool wide)>;
  MeetLobbyLayout(QWidget* preview, SideBuilder side, QWidget* meetingInformation, MeetLobbyLayoutOptions options,
                  QWidget* parent = nullptr);

  // Another preview column (the old one goes); null leaves the side column alone.
  void setPreviewColumn(QWidget* preview);
  QWidget* previewColumn() const { return preview_; }
  QWidget* sideColumn() const { return side_; }
  QWidget* meetingInformation() const { return information_; }
  MeetPoweredBy* poweredBy() const { return poweredBy_; }
  // The centred column that holds the two columns and the mark.
  QWidget* contentColumn() const { return inner_; }
  const MeetLobbyLayoutOptions& options() const { return options_; }
  // The width the columns have: the page's width inside the padding, at most the content width.
  int availableWidth() const;
  bool wide() const { return wide_; }

 Q_SIGNALS:
  void wideChanged(bool wide);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void place(bool force);
  void placePoweredBy();

  MeetLobbyLayoutOptions options_;
  SideBuilder build_;
  QWidget* page_ = nullptr;
  QWidget* inner_ = nullptr;
  QVBoxLayout* innerColumn_ = nullptr;
  QWidget* columns_ = nullptr;
  QBoxLayout* columnsBox_ = nullptr;
  QPointer<QWidget> preview_;
  QPointer<QWidget> side_;
  QPointer<QWidget> information_;
  MeetPoweredBy* poweredBy_ = nullptr;
  QRgb poweredByFaint_ = 0;
  QRgb poweredByAccent_ = 0;
  bool wide_ = false;
  bool placed_ = false;
};

// A card of the pre-join page: its content inside the padding on the meeting theme's panel
// colour, corner radius 16, a thin outline. The words in it read in the theme's colours.
class MeetLobbyCard : public QFrame {
  Q_OBJECT
 public:
  explicit MeetLobbyCard(QWidget* child = nullptr, int padding = 20, QWidget* parent = nullptr);
  // The card's column, for content made after the card.
  QVBoxLayout* body() const { return body_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  QVBoxLayout* body_ = nullptr;
  QRgb styled_ = 0;
  bool hasStyle_ = false;
};

// A small label above a lobby field: the text in upper case, 11 px bold, spaced, muted.
class MeetLobbySectionLabel : public QLabel {
  Q_OBJECT
 public:
  explicit MeetLobbySectionLabel(const QString& text, QWidget* parent = nullptr);
  void setSectionText(const QString& text);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
};

// The meeting heading: its title, or "Ready to join?" when it has none (or only spaces); at
// most two lines.
QString meetLobbyHeading(const std::optional<QString>& title);
class MeetMeetingInformation : public QLabel {
  Q_OBJECT
 public:
  MeetMeetingInformation(std::optional<QString> title, bool compact, QWidget* parent = nullptr);
  bool compact() const { return compact_; }
  // The whole heading (what shows may be cut to two lines).
  QString heading() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  void applyColors();
  std::optional<QString> title_;
  bool compact_;
  QString full_;
};

// As whom the user joins: the avatar (the person's picture when an address is given, else the
// initials), the name (without a trailing "(you)", "(host)" or "(me)"; "You" when empty) and
// under it the subtitle, else "Joining as guest" or "Joining as host".
class MeetParticipantIdentity : public QWidget {
  Q_OBJECT
 public:
  MeetParticipantIdentity(QWidget* parent = nullptr);
  // photoUrl: the address of the person's picture, empty for none.
  void setIdentity(const QString& name, const QString& avatarSeed, const QString& photoUrl,
                   std::optional<QString> subtitle, bool guest);
  QString nameText() const;
  QString subtitleText() const;
  MeetAvatar* avatar() const { return avatar_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  void retext();
  QWidget* avatarHost_ = nullptr;
  MeetAvatar* avatar_ = nullptr;  // a child of the avatar host
  QLabel* name_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QString rawName_;
  QString avatarKey_;
  std::optional<QString> customSubtitle_;
  bool guest_ = true;
};

// The primary join button: full width, at least 52 high, orange with white words; busy shows a
// spinner and the busy label and disables it.
class MeetJoinAction : public QPushButton {
  Q_OBJECT
 public:
  // icon: a short glyph drawn before the label.
  explicit MeetJoinAction(const QString& icon = QString(), QWidget* parent = nullptr);
  void setAction(const QString& label, const QString& busyLabel, bool busy);
  void setGlyph(const QString& glyph);
  bool busy() const { return busy_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  bool busy_ = false;
  MeetSpinnerTurn* spinner_ = nullptr;
};

enum class MeetLobbyNoticeTone { info, warning, danger };

// A rounded box in the tone's colour holding an icon and a message. A warning or danger notice
// is announced to assistive technology as soon as it is shown.
class MeetLobbyNotice : public QFrame {
  Q_OBJECT
 public:
  MeetLobbyNotice(const QString& icon, const QString& message, MeetLobbyNoticeTone tone, QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;
  MeetLobbyNoticeTone tone() const { return tone_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  MeetLobbyNoticeTone tone_;
  QLabel* icon_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace tesmo::meet
