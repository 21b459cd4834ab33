#pragma once
// A tutorial topic: its id, title, icon and steps, and whether it is offered before sign-in.
#include <QList>
#include <QString>

#include "tesmo_desktop/features/tutorial/models/tutorial_step.h"

namespace tesmo {

struct TutorialTopic {
  QString id;
  TutorialText title = nullptr;
  // A Material Design icon name (core/widgets/app_icon.h).
  QString icon;
  QList<TutorialStep> steps;  // at least one
  bool preLogin = false;
};

}  // namespace tesmo
