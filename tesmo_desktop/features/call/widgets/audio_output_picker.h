#pragma once
// The sheet that picks the device the call's audio plays on: the softphone's audio outputs as
// they were when the sheet opened, the chosen one marked. A tap on a row reports its device.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "media/media_types.h"

class QAbstractButton;

namespace tesmo {

class AudioOutputPicker : public QWidget {
  Q_OBJECT
 public:
  AudioOutputPicker(QList<media::AudioDevice> outputs, std::optional<QString> chosenId,
                    std::function<void(const QString& deviceId)> onPick, QWidget* parent = nullptr);

  // The row of each output, in list order.
  const QList<QAbstractButton*>& rows() const { return rows_; }
  // The title a row shows: the label, or "Output N" (1-based) for an empty one.
  static QString rowTitle(const media::AudioDevice& output, int index, const std::function<QString(qint64)>& fallback);
  // Whether the label names headphones or a headset.
  static bool isHeadphones(const QString& label);

 private:
  QList<QAbstractButton*> rows_;
};

}  // namespace tesmo
