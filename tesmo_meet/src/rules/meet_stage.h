#pragma once
// Where the room's tiles go: one camera tile per participant and one screen-share tile per
// sharer; which tile takes the stage, which one the picture-in-picture window follows, what
// a grid page holds and how the phone layout floats the own camera. Two trackers keep the
// share order and the active speaker between rebuilds.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

struct MeetTileSpec {
  MeetRoomParticipant participant;
  MeetVideoSource source = MeetVideoSource::camera;

  // identity + "#" + source name, such as alice#camera.
  QString key() const;
  QString toString() const { return QStringLiteral("MeetTileSpec(") + key() + QLatin1Char(')'); }
  // Same identity and source; other participant fields are ignored.
  bool operator==(const MeetTileSpec& other) const {
    return participant.identity == other.participant.identity && source == other.source;
  }
};

size_t qHash(const MeetTileSpec& tile, size_t seed = 0);

struct MeetStage {
  std::optional<MeetTileSpec> focused;
  QList<MeetTileSpec> others;        // every tile but the focused one, in tile order
  QList<MeetTileSpec> screenShares;  // every screen-share tile, in tile order
};

// The user's pin: the pinned tile's key and when it was set.
struct MeetStageFocus {
  // How long a pin holds while its tile is missing.
  static constexpr qint64 kPinWindowMs = 5000;
  std::optional<QString> tileKey;
  std::optional<QDateTime> since;
  bool operator==(const MeetStageFocus&) const = default;
};

class MeetShareTracker {
 public:
  // Numbers new sharers in participant order and forgets those who stopped.
  void observe(const QList<MeetRoomParticipant>& participants);
  // The sharing participants, newest sharer first (an unnumbered sharer last).
  QList<MeetRoomParticipant> orderedPresenters(const QList<MeetRoomParticipant>& participants) const;
  const QHash<QString, int>& sequences() const { return sequences_; }

 private:
  QHash<QString, int> sequences_;
  int nextSequence_ = 0;
};

class MeetActiveSpeakerTracker {
 public:
  void observe(const QList<MeetRoomParticipant>& participants);
  const std::optional<QString>& current() const { return current_; }

 private:
  std::optional<QString> current_;
};

// Screen-share tiles of the presenters (newest first), then every participant's camera tile.
QList<MeetTileSpec> buildMeetTiles(const QList<MeetRoomParticipant>& participants, const MeetShareTracker& shares);

MeetStage resolveMeetStage(const std::optional<QString>& activeSpeaker, const MeetStageFocus& focus,
                           const QDateTime& now, bool speakerFallback, const QList<MeetTileSpec>& tiles);

// The tile the picture-in-picture window follows; never one of the own tiles.
std::optional<MeetTileSpec> resolveMeetPipWindowTile(const std::optional<QString>& activeSpeaker,
                                                     const MeetStageFocus& focus, const QList<MeetTileSpec>& tiles);

// The tiles of one grid page (the page index is clamped to the pages there are).
QList<MeetTileSpec> meetPageSlice(const QList<MeetTileSpec>& tiles, int pageIndex, int pageSize);

struct MeetPhoneStage {
  QList<MeetTileSpec> tiles;
  std::optional<MeetTileSpec> selfView;
};

// On phones the own camera never sits among the other tiles: it floats as the self view
// while on (unless it is on the stage).
MeetPhoneStage meetPhoneStageTiles(const std::optional<MeetRoomParticipant>& local, const MeetStage& stage);

struct MeetSelfViewMirror {
  bool enabled = true;
  MeetCameraFacing facing = MeetCameraFacing::unknown;
  // Mirrored when enabled, unless the camera looks away from the user.
  bool mirrored() const { return enabled && facing != MeetCameraFacing::environment; }
  QString toString() const;
  bool operator==(const MeetSelfViewMirror&) const = default;
};

enum class MeetScreenShareFeedPosition { top, right, bottom, left };
QString meetScreenShareFeedPositionName(MeetScreenShareFeedPosition position);
std::optional<MeetScreenShareFeedPosition> meetParseScreenShareFeedPosition(const QString& name);

}  // namespace tesmo::meet
