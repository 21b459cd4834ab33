#pragma once
// Texts that come from outside (a caller's name, a file name a colleague or customer chose, a
// message of any size) made fit to show: without the characters that make a text display as
// something else, and cut to what a line, a card or a notification can show before anything
// is laid out.
#include <QString>

#include "platform/safe_text.h"

namespace tesmo {

// The character rules are the platform's, shared with the meeting library: the bidirectional
// marks, and stripping the control, bidirectional and other invisible formatting characters a
// caller could use to make a name or number display as something else (line breaks and tabs
// become spaces).
using platform::isBidiControl;
using platform::safeName;
using platform::stripUnsafeCharacters;

// The start of a text as a one- or two-line preview shows it: leading white space skipped, at
// most maxChars UTF-16 units (never half a surrogate pair), "…" at the end when more text
// followed. Cost grows with maxChars, not with the text.
QString clipForDisplay(const QString& text, qsizetype maxChars);

// What every preview, tile, toast and notification of a message shows at most: more than any
// of them can show, little enough to lay out at once.
inline constexpr qsizetype kPreviewChars = 400;

}  // namespace tesmo
