#pragma once
// The favourites block: the title with the number of favourites, then a tile per favourite
// that is in the directory (avatar with presence dot, first name, extension; a tap calls) and
// the All tile that opens the team directory.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tesmo {

class BlfService;

class FavoritesStrip : public QWidget {
  Q_OBJECT
 public:
  FavoritesStrip(BlfService* blf, QString domain, std::function<void(const QString&)> call,
                 std::function<void()> openDirectory, QWidget* parent = nullptr);

 private:
  void rebuild();

  QPointer<BlfService> blf_;
  QString domain_;
  std::function<void(const QString&)> call_;
  std::function<void()> openDirectory_;
  QWidget* tiles_;
};

}  // namespace tesmo
