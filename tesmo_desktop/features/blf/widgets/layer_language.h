#pragma once
// carryLanguage moved to the localisation core; this name stays for the files that include it.
#include "tesmo_desktop/core/l10n/carry_language.h"
