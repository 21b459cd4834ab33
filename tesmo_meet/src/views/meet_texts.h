#pragma once
// The meetings package writes its texts in English. A program that shows the package in another
// language installs a Qt translator (QCoreApplication::installTranslator) that answers the
// context "meet"; without one the texts read as written. When the language changes the
// translator's owner sends QEvent::LanguageChange, and the views that follow it set their texts
// again. A text with more than one value carries its first value as "%1" and the others as "%2",
// "%3" in every language; the caller fills them with QString::arg.
#include <QLocale>
#include <QString>
#include <functional>

class QWidget;

namespace tesmo::meet {

inline constexpr char kMeetTextContext[] = "meet";

// The English text in the language of the installed translator.
QString meetText(const char* english);
// A text with "%1" in place of a count, filled with count.
QString meetText(const char* english, qint64 count);
// A text with "%1" and "%2" in place of two arguments, filled with first and second in one pass
// (an argument that itself holds "%2" stays as written). Where the words depend on a count (one
// of the two), pluralCount is that count: the translator picks the language's form for it. The
// translator answers with "%1" and "%2" wherever the language puts them.
QString meetText(const char* english, const QString& first, const QString& second, qint64 pluralCount = -1);

// The language's own form of dates, times and numbers. The program sets it to the locale of the
// language it shows before it announces a change of language; until then it is the default
// locale.
QLocale meetLocale();
void setMeetLocale(const QLocale& locale);

// Runs apply now and again each time widget receives QEvent::LanguageChange.
void followMeetTexts(QWidget* widget, std::function<void()> apply);

}  // namespace tesmo::meet
