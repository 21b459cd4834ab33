/*
 * Turns the room's participants into video tiles and decides which tile takes the stage. The two
 * trackers hold state between calls, so observe has to run with the current participants before
 * orderedPresenters or current is read. buildMeetTiles combines participants and share order into
 * one tile list, from which the stage and the picture-in-picture tile are chosen.
 * meetPhoneStageTiles then rearranges a finished MeetStage. Apart from the trackers, results
 * depend on the arguments alone, the current time included.
 */
#include "tesmo_meet/src/rules/meet_stage.h"

#include <QSet>
#include <algorithm>

namespace tesmo::meet {

QString MeetTileSpec::key() const { return participant.identity + QLatin1Char('#') + meetVideoSourceName(source); }

size_t qHash(const MeetTileSpec& tile, size_t seed) {
  // Hashes just the two fields that operator== compares. With any other field added, equal tiles
  // could hash differently and be missed in a QSet or QHash.
  return qHashMulti(seed, tile.participant.identity, static_cast<int>(tile.source));
}

void MeetShareTracker::observe(const QList<MeetRoomParticipant>& participants) {
  QSet<QString> sharing;
  for (const MeetRoomParticipant& p : participants) {
    if (!p.screen) continue;
    sharing.insert(p.identity);
    if (!sequences_.contains(p.identity)) sequences_.insert(p.identity, nextSequence_++);
  }
  // Forgetting a stopped sharer gives them a fresh, higher number when they share again. With A at
  // 0 and B at 1, A stopping and restarting gets 2 and goes ahead of B.
  for (auto it = sequences_.begin(); it != sequences_.end();) {
    it = sharing.contains(it.key()) ? std::next(it) : sequences_.erase(it);
  }
}

QList<MeetRoomParticipant> MeetShareTracker::orderedPresenters(const QList<MeetRoomParticipant>& participants) const {
  QList<MeetRoomParticipant> presenters;
  for (const MeetRoomParticipant& p : participants) {
    if (p.screen) presenters.append(p);
  }
  // Numbers start at 0, so -1 puts a sharer not yet observed behind the numbered ones. Several
  // such sharers tie, and the stable sort keeps them in participant order.
  std::stable_sort(presenters.begin(), presenters.end(), [this](const MeetRoomParticipant& a, const MeetRoomParticipant& b) {
    return sequences_.value(a.identity, -1) > sequences_.value(b.identity, -1);
  });
  return presenters;
}

void MeetActiveSpeakerTracker::observe(const QList<MeetRoomParticipant>& participants) {
  if (current_) {
    const bool present = std::any_of(participants.begin(), participants.end(),
                                     [this](const MeetRoomParticipant& p) { return p.identity == *current_; });
    if (!present) current_.reset();
  }
  // The first remote speaker in list order wins, even over a current one who is still speaking.
  // When no remote participant speaks, the last speaker is kept, so the stage doesn't jump during
  // pauses.
  for (const MeetRoomParticipant& p : participants) {
    if (p.speaking && !p.isLocal) {
      current_ = p.identity;
      return;
    }
  }
  if (current_) return;
  for (const MeetRoomParticipant& p : participants) {
    if (!p.isLocal) {
      current_ = p.identity;
      return;
    }
  }
}

QList<MeetTileSpec> buildMeetTiles(const QList<MeetRoomParticipant>& participants, const MeetShareTracker& shares) {
  QList<MeetTileSpec> tiles;
  for (const MeetRoomParticipant& p : shares.orderedPresenters(participants)) {
    tiles.append(MeetTileSpec{p, MeetVideoSource::screenShare});
  }
  for (const MeetRoomParticipant& p : participants) tiles.append(MeetTileSpec{p, MeetVideoSource::camera});
  return tiles;
}

MeetStage resolveMeetStage(const std::optional<QString>& activeSpeaker, const MeetStageFocus& focus,
                           const QDateTime& now, bool speakerFallback, const QList<MeetTileSpec>& tiles) {
  MeetStage stage;
  for (const MeetTileSpec& tile : tiles) {
    if (tile.source == MeetVideoSource::screenShare) stage.screenShares.append(tile);
  }
  bool pinHolds = false;
  if (focus.tileKey) {
    for (const MeetTileSpec& tile : tiles) {
      if (tile.key() == *focus.tileKey) {
        stage.focused = tile;
        break;
      }
    }
    // A missing pinned tile blocks the fallbacks below while the pin is young, counted from when
    // it was set. After 3000 ms focused stays empty and all tiles go to others; at 5000 ms the
    // test fails and the fallbacks apply. A pin without a time gets no such wait.
    pinHolds = stage.focused.has_value() ||
               (focus.since && focus.since->msecsTo(now) < MeetStageFocus::kPinWindowMs);
  }
  if (!stage.focused && !pinHolds && !stage.screenShares.isEmpty()) stage.focused = stage.screenShares.first();
  if (!stage.focused && !pinHolds && speakerFallback && !tiles.isEmpty()) {
    if (activeSpeaker) {
      for (const MeetTileSpec& tile : tiles) {
        if (tile.source == MeetVideoSource::camera && tile.participant.identity == *activeSpeaker) {
          stage.focused = tile;
          break;
        }
      }
    }
    // Only camera tiles are left here, since a share would have been focused above. The speaker
    // may be unset or have no tile, so the first remote tile follows, then the first of the user's
    // own.
    if (!stage.focused) {
      for (const MeetTileSpec& tile : tiles) {
        if (!tile.participant.isLocal) {
          stage.focused = tile;
          break;
        }
      }
    }
    if (!stage.focused) stage.focused = tiles.first();
  }
  for (const MeetTileSpec& tile : tiles) {
    if (!stage.focused || !(tile == *stage.focused)) stage.others.append(tile);
  }
  return stage;
}

std::optional<MeetTileSpec> resolveMeetPipWindowTile(const std::optional<QString>& activeSpeaker,
                                                     const MeetStageFocus& focus, const QList<MeetTileSpec>& tiles) {
  if (focus.tileKey) {
    for (const MeetTileSpec& tile : tiles) {
      if (tile.key() == *focus.tileKey) return tile;
    }
  }
  // A pin whose tile is missing falls through at once, without the waiting time that
  // resolveMeetStage grants.
  for (const MeetTileSpec& tile : tiles) {
    if (tile.source == MeetVideoSource::screenShare && !tile.participant.isLocal) return tile;
  }
  QList<MeetTileSpec> remoteCameras;
  for (const MeetTileSpec& tile : tiles) {
    if (tile.source == MeetVideoSource::camera && !tile.participant.isLocal) remoteCameras.append(tile);
  }
  if (remoteCameras.isEmpty()) return std::nullopt;
  if (activeSpeaker) {
    for (const MeetTileSpec& tile : remoteCameras) {
      if (tile.participant.identity == *activeSpeaker) return tile;
    }
  }
  // A camera that is on is preferred; if all are off, the first remote participant is still shown.
  for (const MeetTileSpec& tile : remoteCameras) {
    if (tile.participant.camera) return tile;
  }
  return remoteCameras.first();
}

QList<MeetTileSpec> meetPageSlice(const QList<MeetTileSpec>& tiles, int pageIndex, int pageSize) {
  if (pageSize < 1) return {};
  // Rounds up: 10 tiles at 9 a page give (10 + 8) / 9 = 2 pages. Index 5 is then clamped to 1, and
  // mid(9, 9) returns the one tile left.
  const qsizetype pages = (tiles.size() + pageSize - 1) / pageSize;
  // An empty list has 0 pages, which would make the upper bound -1, below the lower one, and
  // std::clamp doesn't allow that.
  const qsizetype page = pages < 2 ? 0 : std::clamp<qsizetype>(pageIndex, 0, pages - 1);
  return tiles.mid(page * pageSize, pageSize);
}

MeetPhoneStage meetPhoneStageTiles(const std::optional<MeetRoomParticipant>& local, const MeetStage& stage) {
  MeetPhoneStage phone;
  std::optional<MeetTileSpec> localTile;
  if (local) localTile = MeetTileSpec{*local, MeetVideoSource::camera};
  for (const MeetTileSpec& tile : stage.others) {
    // Only the own camera tile is dropped; the user's own screen share has another key and stays.
    if (localTile && tile.key() == localTile->key()) continue;
    phone.tiles.append(tile);
  }
  // localTile is filled only when local is, so local has to be tested before it is dereferenced.
  if (local && local->camera && !(stage.focused && *stage.focused == *localTile)) phone.selfView = localTile;
  return phone;
}

QString MeetSelfViewMirror::toString() const {
  return QStringLiteral("MeetSelfViewMirror(enabled: %1, facing: %2)")
      .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"), meetCameraFacingName(facing));
}

QString meetScreenShareFeedPositionName(MeetScreenShareFeedPosition position) {
  switch (position) {
    case MeetScreenShareFeedPosition::top: return QStringLiteral("top");
    case MeetScreenShareFeedPosition::right: return QStringLiteral("right");
    case MeetScreenShareFeedPosition::bottom: return QStringLiteral("bottom");
    case MeetScreenShareFeedPosition::left: return QStringLiteral("left");
  }
  return {};
}

std::optional<MeetScreenShareFeedPosition> meetParseScreenShareFeedPosition(const QString& name) {
  // Matching goes through the naming function, so both directions use the same spelling. The match
  // is case-sensitive, and a new position has to be added to this list as well.
  for (auto p : {MeetScreenShareFeedPosition::top, MeetScreenShareFeedPosition::right, MeetScreenShareFeedPosition::bottom,
                 MeetScreenShareFeedPosition::left}) {
    if (meetScreenShareFeedPositionName(p) == name) return p;
  }
  return std::nullopt;
}

}  // namespace tesmo::meet
