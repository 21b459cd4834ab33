#pragma once
// The root navigator lives with the widgets every layer may use; the root and its tests know it
// by this name too.
#include "tesmo_desktop/core/widgets/navigator.h"
