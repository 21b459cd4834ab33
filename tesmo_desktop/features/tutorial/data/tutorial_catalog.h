#pragma once
// The fixed catalogue of tutorial topics, in display order.
#include <QList>

#include "tesmo_desktop/features/tutorial/models/tutorial_topic.h"

namespace tesmo {

// Built once, on first use.
const QList<TutorialTopic>& tutorialCatalog();

// The catalogue, or only the topics meant for users who have not signed in yet.
QList<TutorialTopic> tutorialTopics(bool preLoginOnly);

}  // namespace tesmo
