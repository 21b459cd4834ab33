#pragma once
// The bundle of long-lived services lives beside the features that receive it; the root, which
// fills it, and its tests know it by this name too.
#include "tesmo_desktop/features/app_services.h"
