#pragma once
// One step of a tutorial topic: a title and a short text in the current language, and a
// picture or a looping silent video shipped with the program.
#include <QString>

namespace tesmo {

class AppLocalizations;

enum class TutorialMedia { none, image, video };

// A text of the localisation table, read for the language shown now.
using TutorialText = QString (AppLocalizations::*)() const;

struct TutorialStep {
  TutorialText title = nullptr;
  TutorialText body = nullptr;
  // "assets/tutorials/<topic>/<file>", below the program's assets folder.
  QString asset;
  TutorialMedia media = TutorialMedia::none;
};

}  // namespace tesmo
