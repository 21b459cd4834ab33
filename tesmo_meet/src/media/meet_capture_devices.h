#pragma once
// Where microphones, speakers and cameras come from: a catalogue that lists them (as the
// platform's device entries), says which GStreamer element captures from or plays to each one,
// and tells when devices come and go. The desktop uses the GStreamer device monitor; tests and
// the command-line tool use test sources behind the same interface.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "tesmo_meet/src/rules/meet_devices.h"

namespace tesmo::meet {

struct MeetDeviceListing {
  std::optional<QString> error;  // listing failed
  QList<MeetPlatformDevice> devices;
};

class MeetDeviceCatalog : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual MeetDeviceListing enumerate() = 0;
  // The GStreamer source ("audioinput", "videoinput") or sink ("audiooutput") description of
  // a listed device; empty when the id is not listed.
  virtual QString pipelineFor(const QString& platformKind, const QString& id) const = 0;

 Q_SIGNALS:
  void devicesChanged();
};

// Devices made of test sources (audiotestsrc, videotestsrc, fakesink); they can be added and
// removed while running, and listing can be made to fail.
class MeetTestDeviceCatalog : public MeetDeviceCatalog {
  Q_OBJECT
 public:
  explicit MeetTestDeviceCatalog(QObject* parent = nullptr);
  // Two microphones (440 Hz and 660 Hz tones), two speakers, two cameras (ball, bars).
  static MeetTestDeviceCatalog* withDefaults(QObject* parent = nullptr);
  void add(const MeetPlatformDevice& device, const QString& pipeline);
  void remove(const QString& id);
  void setListingError(std::optional<QString> error) { error_ = std::move(error); }
  MeetDeviceListing enumerate() override;
  QString pipelineFor(const QString& platformKind, const QString& id) const override;

 private:
  QList<MeetPlatformDevice> devices_;
  QHash<QString, QString> pipelines_;  // kind + "/" + id
  std::optional<QString> error_;
};

}  // namespace tesmo::meet
