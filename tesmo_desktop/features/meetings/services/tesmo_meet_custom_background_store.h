#pragma once
// The user's own meeting background picture: picked with the file picker, checked to be a
// picture of a sensible size, copied into the meet_backgrounds folder as "custom" plus its
// lower-case extension (written under a temporary name and renamed, then the earlier custom
// pictures are removed), and remembered in the preference meet_custom_background_path.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "tesmo_meet/src/media/meet_background_effects.h"

namespace tesmo {

class TesmoMeetCustomBackgroundStore : public meet::MeetCustomBackgroundStore {
 public:
  static inline const QString kPathKey = QStringLiteral("meet_custom_background_path");
  // The picker offers these; they are the formats the program can decode.
  static const QStringList& extensions();
  // A picked file larger than this is refused before it is read.
  static constexpr qint64 kMaxFileBytes = 50LL * 1024 * 1024;
  // A picture whose header claims more pixels than this (or a longer side) is refused.
  static constexpr qint64 kMaxPixels = 40'000'000;
  static constexpr int kMaxSide = 16384;

  // Shows the picker and gives the chosen file, or none.
  using FilePicker = std::function<std::optional<QString>()>;
  // The default picker is the platform's file dialog (one file, the extensions above).
  explicit TesmoMeetCustomBackgroundStore(FilePicker picker = {});

  QCoro::Task<std::optional<meet::MeetCustomBackground>> load() override;
  QCoro::Task<std::optional<meet::MeetCustomBackground>> pickAndSave() override;
  QCoro::Task<void> remove() override;

  // Saves a picture file as the custom background (what pickAndSave does with the picked file);
  // the error text on failure.
  std::optional<QString> save(const QString& picked, QString* destination);
  // Whether the file decodes as a picture within the limits; the reason otherwise.
  static std::optional<QString> checkPicture(const QString& path);

 private:
  // Removes every file of the folder whose name without extension begins with "custom",
  // except `keep`; failures are ignored. Staged built-in pictures are never touched.
  static void clear(const QString& keep = {});

  FilePicker picker_;
};

}  // namespace tesmo
