#pragma once
// The round contact picture: initials on the raised surface, covered by the picture when one
// loads from imageUrl.
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace tesmo {

// Initials of a name (or of the fallback when the name is blank), from its words that begin
// like a name (words that begin with a digit, a bracket, "+" or other punctuation are no
// name: "1002", "(415)"): the first two characters of a single word, else the first
// characters of the first two words; upper-cased; characters as users perceive them. Empty
// when no word is a name: the avatar then shows a person.
QString contactInitials(const QString& name, const QString& fallback = {});
// The initials centred in the box, or the person glyph when there are none.
void paintInitialsOrPerson(QPainter& painter, const QRectF& box, const QString& initials, const QColor& color);

// The picture address of a stored avatar value: none for an empty host or value or "null";
// the value itself when it is an http(s) address; else https://HOST:8443/avr/VALUE.
std::optional<QString> avatarUrlFor(const QString& host, const std::optional<QString>& stored);

class ContactAvatar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString name;
    std::optional<QString> imageUrl;
    int size = 40;
    QString fallback;
    std::function<void()> onTap;
    QString tooltip;
  };
  explicit ContactAvatar(Options options, QWidget* parent = nullptr);

  void setName(const QString& name);
  void setImageUrl(const std::optional<QString>& url);
  QString initials() const { return contactInitials(options_.name, options_.fallback); }
  bool hasImage() const { return !image_.isNull(); }
  bool isInteractive() const { return static_cast<bool>(options_.onTap); }

  QSize sizeHint() const override { return QSize(options_.size, options_.size); }

 Q_SIGNALS:
  // The picture for the current address arrived (true) or failed (false).
  void imageLoaded(bool ok);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void load();
  Options options_;
  QImage image_;
  quint64 generation_ = 0;
  bool hovered_ = false;
};

}  // namespace tesmo
