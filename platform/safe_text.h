#pragma once
// Names and file names that someone else chose (a participant, a guest, a chat sender, the
// server) made fit to show and to save: without the characters that hide text or make it display
// as something else ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf"), and of a length a line
// can show. The meeting library and the App's chats use these same rules.
#include <QString>
#include <QStringView>

namespace platform {

// Longest name kept, in UTF-16 units.
inline constexpr qsizetype kSafeNameChars = 128;
// Longest file name kept, in UTF-16 units (a short extension stays).
inline constexpr qsizetype kSafeFileNameChars = 180;

// The bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069).
bool isBidiControl(char32_t c);

// Characters that hide text or change how the text around them displays: control characters,
// the bidirectional ones, and the other invisible formatting characters (zero-width space, word
// joiner, byte order mark, soft hyphen, interlinear annotation, tag characters, ...), line and
// paragraph separators, lone surrogates and non-characters. The zero-width joiner and non-joiner
// are not among them: emoji sequences and Persian or Indic names need them, and they reorder
// nothing.
bool isUnsafeTextCharacter(char32_t c);

// The text without those characters; line breaks, tabs and the other separators become blanks.
QString stripUnsafeCharacters(QStringView text);

// A name as it is shown: stripped as above, trimmed, at most maxChars UTF-16 units (never half a
// surrogate pair). Empty when nothing is left.
QString safeName(QStringView name, qsizetype maxChars = kSafeNameChars);

// A file name as it is shown and saved: stripped as above, trimmed; the characters no file
// system takes in a name (\ / : * ? " < > |) become "_", so a path becomes one name; "." and ".."
// are not names; at most kSafeFileNameChars UTF-16 units, a short extension kept. The fallback
// when nothing is left.
QString safeFileName(QStringView name, const QString& fallback);

}  // namespace platform
