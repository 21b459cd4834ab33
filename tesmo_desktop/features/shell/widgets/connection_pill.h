#pragma once
// The softphone's connection state in the title bar: a rounded, translucent capsule with a
// dot in the status colour and the status text (one line, cut with an ellipsis). In the
// compact window the text is only the extension, or nothing while connecting.
#include <QColor>
#include <QString>
#include <QWidget>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class ConnectionPill : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectionPill(QWidget* parent = nullptr);

  void setState(AppConnectionStatus status, const QString& extension, bool compact);
  AppConnectionStatus status() const { return status_; }
  QString text() const { return text_; }
  QColor dotColor() const { return dotColorFor(status_); }

  static QColor dotColorFor(AppConnectionStatus status);
  static QString textFor(AppConnectionStatus status, const QString& extension, bool compact);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppConnectionStatus status_ = AppConnectionStatus::notLoggedIn;
  QString text_;
};

}  // namespace tesmo
