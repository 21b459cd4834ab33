#pragma once
// The busy-lamp field: a grid of presence-lamp cards, one per configured key, with a search
// over extensions and names. A tap on a BLF or speed-dial card calls its extension. Hosted by
// the People section's BLF tab and by the title bar's BLF sheet (both with the compact header).
#include <QListView>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tesmo {

class BlfService;
class BlfGridModel;
class BlfCardDelegate;
class GlassSearchField;
class TitleBarButton;

// The grid itself: the model's rows as cards, two columns from 300 wide, one below.
class BlfGridView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kMargin = 24;
  static constexpr int kBlinkMs = 800;

  BlfGridView(BlfGridModel* model, QWidget* parent = nullptr);
  int columns() const { return columns_; }
  BlfCardDelegate* cardDelegate() const { return delegate_; }
  // The opacity of ringing cards now: 0.5 .. 1, back and forth every 800 ms.
  double blinkOpacity() const;
  bool blinking() const { return blinkTimer_.isActive(); }

 Q_SIGNALS:
  // Enter, Return or Space on the current card.
  void cardKeyActivated(const QModelIndex& index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void relayoutCards();
  void updateBlink();
  void repaintRinging();

  BlfGridModel* model_;
  BlfCardDelegate* delegate_;
  int columns_ = 2;
  QTimer blinkTimer_;
  QElapsedTimer blinkClock_;
};

class BlfScreen : public QWidget {
  Q_OBJECT
 public:
  using Dial = std::function<void(const QString& extension)>;
  BlfScreen(BlfService* blf, Dial dial, bool compactHeader, QWidget* parent = nullptr);

  BlfGridModel* model() const { return model_; }
  BlfGridView* grid() const { return grid_; }
  bool searchShown() const { return searchShown_; }
  void showSearch();
  void hideSearch();
  // Taps a card as the user does (the card's row).
  void activate(int row);

 private:
  void updateEmpty();
  void applyTexts();

  QPointer<BlfService> blf_;
  Dial dial_;
  BlfGridModel* model_;
  BlfGridView* grid_;
  QWidget* titleRow_;
  QWidget* searchRow_;
  GlassSearchField* search_ = nullptr;
  TitleBarButton* searchButton_;
  QWidget* empty_;
  bool searchShown_ = false;
};

}  // namespace tesmo
