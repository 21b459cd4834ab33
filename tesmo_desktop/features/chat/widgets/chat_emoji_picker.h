#pragma once
// The composer's emoji picker, our own widget: a category bar (recently used first), a
// search over the emojis' English names, a skin-tone choice for the emojis that take one,
// the grid at 8 per row, and a backspace key. Recently used emojis (up to 28) are kept for
// the session, shared by every picker.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QToolButton;
class QButtonGroup;

namespace tesmo {

struct EmojiEntry {
  QString emoji;
  QString name;  // English name, lower case
  bool skinTone = false;
};

struct EmojiCategory {
  QString icon;  // Material icon of the category's tab
  QString name;
  QList<EmojiEntry> entries;
};

class EmojiGrid;

class ChatEmojiPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 260;
  static constexpr int kColumns = 8;
  static constexpr int kMaxRecent = 28;

  explicit ChatEmojiPicker(QWidget* parent = nullptr);

  static const QList<EmojiCategory>& categories();
  // The emoji with a skin-tone modifier (0: none, 1 to 5: light to dark) when it takes one.
  static QString withSkinTone(const EmojiEntry& entry, int tone);
  static QStringList recent();
  static void noteUsed(const QString& emoji);
  static void clearRecent();

  // The emojis now shown (the category's, or the search's matches).
  QStringList shown() const;
  void setCategory(int index);  // -1: recently used
  void setSearch(const QString& text);
  void setSkinTone(int tone);
  // The emoji at a position of the grid is chosen (tests; the grid's clicks).
  void choose(const QString& emoji);

 Q_SIGNALS:
  void emojiSelected(const QString& category, const QString& emoji);
  void backspacePressed();

 private:
  void refresh();
  QLineEdit* search_;
  EmojiGrid* grid_;
  QScrollArea* scroll_;
  QButtonGroup* tabs_;
  QToolButton* tone_;
  int category_ = -1;
  int tone_value_ = 0;
  QString query_;
};

}  // namespace tesmo
