#pragma once
// Texts that come from outside (a caller's name, a file name a colleague or customer chose, a
// message of any size) made fit to show: without the characters that make a text display as
// something else, and cut to what a line, a card or a notification can show before anything
// is laid out.
#include <QString>

namespace tesmo {

// The bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069).
bool isBidiControl(char32_t c);

// Removes the control, bidirectional-override and other invisible formatting characters a
// caller could use to make a name or number display as something else; line breaks and tabs
// become spaces.
QString stripUnsafeCharacters(const QString& text);

// The start of a text as a one- or two-line preview shows it: leading white space skipped, at
// most maxChars UTF-16 units (never half a surrogate pair), "…" at the end when more text
// followed. Cost grows with maxChars, not with the text.
QString clipForDisplay(const QString& text, qsizetype maxChars);

// What every preview, tile, toast and notification of a message shows at most: more than any
// of them can show, little enough to lay out at once.
inline constexpr qsizetype kPreviewChars = 400;

}  // namespace tesmo
