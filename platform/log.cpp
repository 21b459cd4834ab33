#include "platform/log.h"

#include <QLoggingCategory>

namespace platform {

void logLine(const QString& component, const QString& message) {
  // What qDebug() does with one text, without making a text stream for it: the same category
  // filter, the same type and context for the message handler.
  const QLoggingCategory* category = QLoggingCategory::defaultCategory();
  if (!category || !category->isDebugEnabled()) return;
  const QMessageLogContext context(nullptr, 0, nullptr, category->categoryName());
  qt_message_output(QtDebugMsg, context, component + QStringLiteral(": ") + message);
}

void logLine(const QString& component, QStringView message, QStringView more) {
  const QLoggingCategory* category = QLoggingCategory::defaultCategory();
  if (!category || !category->isDebugEnabled()) return;
  const QMessageLogContext context(nullptr, 0, nullptr, category->categoryName());
  QString line;
  line.reserve(component.size() + 2 + message.size() + more.size());
  line.append(component).append(u": ").append(message).append(more);
  qt_message_output(QtDebugMsg, context, line);
}

}  // namespace platform
