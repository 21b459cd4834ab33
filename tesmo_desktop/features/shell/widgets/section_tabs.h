#pragma once
// The segmented tab strip above pages that have sub-pages (calls: All, Call Logs,
// Voicemails; people: Contacts, BLF).
#include <QList>
#include <QWidget>

#include "tesmo_desktop/features/shell/widgets/nav_icons.h"

namespace tesmo {

class KeyedSlidingSelection;

struct SectionTab {
  int index = 0;  // the page it opens
  QString label;
  NavIcon icon = NavIcon::inbox;
  int badge = 0;
};

class SectionTabSegment : public QWidget {
  Q_OBJECT
 public:
  SectionTabSegment(SectionTab tab, QWidget* parent = nullptr);
  void setSelected(bool selected);
  const SectionTab& tab() const { return tab_; }
  QString badgeText() const;
  QSize sizeHint() const override;
  // The room the icon takes (left out when the segment is narrower than its size hint).
  static constexpr int kIconRoom = 18 + 8;
  bool showsIcon() const;

 Q_SIGNALS:
  void tapped(int page);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SectionTab tab_;
  bool selected_ = false;
};

class SectionTabs : public QWidget {
  Q_OBJECT
 public:
  SectionTabs(QList<SectionTab> tabs, int currentIndex, QWidget* parent = nullptr);

  QList<SectionTabSegment*> segments() const { return segments_; }
  KeyedSlidingSelection* selection() const { return selection_; }

 Q_SIGNALS:
  void selectPage(int page);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<SectionTabSegment*> segments_;
  KeyedSlidingSelection* selection_ = nullptr;
  QWidget* panel_ = nullptr;
  int rowHint_ = 0;  // the tabs with icons and whole labels
  int rowMin_ = 0;   // the tabs without icons, labels cut
};

}  // namespace tesmo
