/*
 * Looks texts up in the installed translator and fills in their values. The locale is kept in one
 * process-wide slot that the getter copies from and the setter overwrites. Following a language
 * change is done by an event filter that belongs to its widget, goes with it and runs the given
 * function again.
 */
#include "tesmo_meet/src/views/meet_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tesmo::meet {

namespace {

class LanguageFollower : public QObject {
 public:
  LanguageFollower(QWidget* widget, std::function<void()> apply) : QObject(widget), apply_(std::move(apply)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::LanguageChange) apply_();
    // Not taken, so the widget handles the event as well.
    return false;
  }

 private:
  std::function<void()> apply_;
};

QLocale& localeSlot() {
  static QLocale locale;
  return locale;
}

}  // namespace

QLocale meetLocale() { return localeSlot(); }

void setMeetLocale(const QLocale& locale) { localeSlot() = locale; }

QString meetText(const char* english) { return QCoreApplication::translate(kMeetTextContext, english); }

QString meetText(const char* english, qint64 count) {
  // The count goes to the translator too: a language with its own plural forms answers with the
  // count already written in.
  const QString text = QCoreApplication::translate(kMeetTextContext, english, nullptr, int(count));
  // A form that spells the count out has no marker, and arg() would then only print a warning.
  return text.contains(QLatin1String("%1")) ? text.arg(count) : text;
}

QString meetText(const char* english, const QString& first, const QString& second, qint64 pluralCount) {
  // -1 is Qt's value for a text without a count.
  const QString text = QCoreApplication::translate(kMeetTextContext, english, nullptr, pluralCount >= 0 ? int(pluralCount) : -1);
  QString out;
  out.reserve(text.size() + first.size() + second.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('%') && i + 1 < text.size() && (text[i + 1] == QLatin1Char('1') || text[i + 1] == QLatin1Char('2'))) {
      out += text[i + 1] == QLatin1Char('1') ? first : second;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void followMeetTexts(QWidget* widget, std::function<void()> apply) {
  if (!widget || !apply) return;
  apply();
  new LanguageFollower(widget, std::move(apply));
}

}  // namespace tesmo::meet
