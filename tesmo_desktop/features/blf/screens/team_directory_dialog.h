#pragma once
// The team directory: everyone in the tenant's directory with live presence, by filter (All,
// Favorites, each team) and search; a star to keep someone as a favourite (the server confirms
// it) and a call button. A glass dialog over the window; showTeamDirectory opens it.
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tesmo {

class BlfService;
class TeamDirectoryModel;
class TeamPersonDelegate;
class GlassDialog;
class GlassSearchField;

class TeamDirectoryView : public QWidget {
  Q_OBJECT
 public:
  using Call = std::function<void(const QString& extension)>;
  static constexpr int kWideFrom = 600;

  TeamDirectoryView(BlfService* blf, QString domain, QString ownExtension, Call call, QWidget* parent = nullptr);

  TeamDirectoryModel* model() const { return model_; }
  QListView* list() const { return list_; }
  bool isWide() const { return wide_; }
  // The star of a person, as the user taps it: false (and the snack bar) while the channel is down.
  bool toggleFavorite(const QString& extension);
  void selectFilter(const QString& name);

 Q_SIGNALS:
  void closeRequested();
  // The call button: the dialog closes first, then the call is placed.
  void callRequested(const QString& extension);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuildFilters();
  void updateHeader();
  void showMessage(const QString& text);

  QPointer<BlfService> blf_;
  QString domain_;
  TeamDirectoryModel* model_;
  TeamPersonDelegate* delegate_;
  QListView* list_;
  QWidget* sidebar_;
  QWidget* chips_;
  QWidget* empty_;
  GlassSearchField* search_;
  bool wide_ = true;
};

// Opens the directory over the opener's window, in the opener's language; the call runs after
// the dialog has closed.
GlassDialog* showTeamDirectory(QWidget* opener, BlfService* blf, const QString& domain, const QString& ownExtension,
                               std::function<void(const QString&)> call);

}  // namespace tesmo
