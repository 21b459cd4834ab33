#pragma once
// A label for text that may come from a peer or a server: always plain text, wrapped, at a
// pixel size of the meeting screens' type scale.
#include <QFont>
#include <QLabel>
#include <QTextDocument>

namespace tesmo::meet {

inline QLabel* meetPlainLabel(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  label->setFont(f);
  return label;
}

// A tooltip that shows `text` as it is. Tooltips are shown as rich text whenever the text looks
// like markup, so a name such as "<b>Eve</b>" would come out bold: such a text is escaped into
// markup that shows its characters. Other texts are returned unchanged.
inline QString meetPlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// Sets a widget's tooltip from a text that may hold what others wrote; its accessible name is
// the text itself.
inline void meetSetPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(meetPlainToolTip(text));
  widget->setAccessibleName(text);
}

}  // namespace tesmo::meet
