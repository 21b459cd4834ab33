#pragma once
// Reactions and hands as the room draws them: a lane of floating reactions (each rises for 4 s
// with a small sway, pop and fade, optionally with the sender's name under it), the chip that
// says who raised a hand first and how many more wait, and the row of presenter chips shown
// when two or more people share a screen at once.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QHash>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/rules/meet_theme.h"

class QLabel;
class QTimer;

namespace tesmo::meet {

// Where a reaction stands across its lane, from -1 (left edge) to 1 (right edge): spread by a
// hash of its number when scattering, else cycling through `lanes` fixed columns.
double meetReactionLaneX(qint64 sequence, bool scatter, int lanes);

// One frame of a float at t (0..1 over its 4 s).
struct MeetReactionFrame {
  double rise = 0;  // upwards, as a share of the travel
  double sway = 0;  // horizontal, as a share of the sway
  double scale = 1;
  double rotation = 0;  // radians
  double opacity = 0;
};
MeetReactionFrame meetReactionFrameAt(double t);

class MeetReactionLane : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 4000;
  explicit MeetReactionLane(QWidget* parent = nullptr);

  struct Options {
    double size = 30;
    bool showNames = false;
    int lanes = 3;
    bool scatter = false;
    // Only the newest this many float (none: all).
    std::optional<int> maxVisible;
    bool operator==(const Options&) const = default;
  };
  // The reactions, oldest first; a float keeps its animation while its reaction stays.
  void setReactions(const QList<MeetLiveReaction>& reactions, std::function<QString(const MeetLiveReaction&)> senderName,
                    const Options& options);
  // The reactions floating now (after the cap), oldest first.
  QList<MeetLiveReaction> shown() const { return shown_; }
  QString senderNameOf(const MeetLiveReaction& reaction) const { return senderName_ ? senderName_(reaction) : QString(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<MeetLiveReaction> shown_;
  std::function<QString(const MeetLiveReaction&)> senderName_;
  Options options_;
  QHash<qint64, QElapsedTimer> started_;
  QTimer* tick_ = nullptr;
};

// "<name> raised their hand", and ", and <n> more waiting" with others; a pill button.
class MeetRaisedHandChip : public QAbstractButton {
  Q_OBJECT
 public:
  explicit MeetRaisedHandChip(QWidget* parent = nullptr);
  void setHands(const QString& firstName, int others, bool compact, const MeetColors& colors);
  QString sentence() const;
  int others() const { return others_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  int others_ = 0;
  bool compact_ = false;
  MeetColors colors_;
};

// One chip per presenter; the selected one is the share shown large.
class MeetPresenterSwitcher : public QWidget {
  Q_OBJECT
 public:
  struct Presenter {
    QString key;
    QString name;
    bool operator==(const Presenter&) const = default;
  };
  explicit MeetPresenterSwitcher(QWidget* parent = nullptr);
  // Fewer than two presenters: hidden.
  void setPresenters(const QList<Presenter>& presenters, const QString& focusedKey, const MeetColors& colors);
  QList<QAbstractButton*> chips() const;

 Q_SIGNALS:
  void focusRequested(const QString& key);

 private:
  QList<Presenter> presenters_;
  QString focusedKey_;
  QWidget* row_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace tesmo::meet
