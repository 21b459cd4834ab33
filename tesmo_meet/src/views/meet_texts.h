#pragma once
// The meetings package writes its texts in English. A program that shows the package in another
// language installs a Qt translator (QCoreApplication::installTranslator) that answers the
// context "meet"; without one the texts read as written. When the language changes the
// translator's owner sends QEvent::LanguageChange, and the views that follow it set their texts
// again.
#include <QString>
#include <functional>

class QWidget;

namespace tesmo::meet {

inline constexpr char kMeetTextContext[] = "meet";

// The English text in the language of the installed translator.
QString meetText(const char* english);
// A text with "%1" in place of a count, filled with count.
QString meetText(const char* english, qint64 count);

// Runs apply now and again each time widget receives QEvent::LanguageChange.
void followMeetTexts(QWidget* widget, std::function<void()> apply);

}  // namespace tesmo::meet
