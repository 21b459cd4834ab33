#pragma once
// A short message along the bottom of the window that goes away by itself.
#include <QTimer>
#include <QWidget>

class QLabel;

namespace tesmo {

class SnackBarHost : public QWidget {
  Q_OBJECT
 public:
  explicit SnackBarHost(QWidget* parent);

  // Shows text (plain text) for durationMs; replaces a message already showing.
  void show(const QString& text, int durationMs, bool floating = true);
  bool isShowing() const { return isVisible(); }
  QString text() const;
  int durationMs() const { return duration_; }

 Q_SIGNALS:
  void shown(const QString& text, int durationMs);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  QLabel* label_;
  QTimer timer_;
  int duration_ = 0;
  bool floating_ = true;
};

}  // namespace tesmo
