#pragma once
// The queue scripts: one card per script, titled with the queue's name when the agent belongs
// to that queue; a card shows two lines of its script until it is opened, then the whole text,
// which can be selected and copied. Shown as the Scripts page and in the title bar's Scripts
// sheet (there with a compact header). Rebuilt whenever the scripts change.
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tesmo {

class AuxCodeService;
class ScriptsService;
class ScriptCard;

class ScriptsScreen : public QWidget {
  Q_OBJECT
 public:
  ScriptsScreen(ScriptsService* scripts, AuxCodeService* auxCodes, bool compactHeader, QWidget* parent = nullptr);

  QList<ScriptCard*> cards() const { return cards_; }
  bool showsEmptyState() const;

 private:
  void rebuild();

  QPointer<ScriptsService> scripts_;
  QPointer<AuxCodeService> auxCodes_;
  QLabel* title_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* listHost_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QList<ScriptCard*> cards_;
};

// One script: title (queue name or extension), "Ext. …" under a queue name, a two-line
// preview or, once opened, the whole selectable text. A click anywhere toggles it.
class ScriptCard : public QWidget {
  Q_OBJECT
 public:
  ScriptCard(const QString& extension, const QString& queueName, const QString& content, QWidget* parent = nullptr);

  QString title() const;
  QString subtitle() const;  // empty when not shown
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded, bool animate = true);
  void toggle() { setExpanded(!expanded_); }
  QLabel* fullText() const { return full_; }
  // The preview's lines as drawn (the last one cut with an ellipsis when the text is longer).
  QStringList previewLines() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTexts();

  QString extension_;
  QString queueName_;
  QString content_;
  bool expanded_ = false;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  QLabel* arrow_ = nullptr;
  QWidget* preview_ = nullptr;
  QWidget* details_ = nullptr;
  QLabel* full_ = nullptr;
};

}  // namespace tesmo
