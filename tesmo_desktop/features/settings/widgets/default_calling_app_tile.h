#pragma once
// The settings row that shows whether this program opens phone-number links (tel, callto,
// sip, sips) and offers to make it the handler, to give the role back, or, where the desktop
// does not let the program change it, to open the desktop's own setting.
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace tesmo {

class ElidingLabel;
class ProtocolHandlerService;
class AppLocalizations;
enum class ClaimResult;

class DefaultCallingAppTile : public QWidget {
  Q_OBJECT
 public:
  explicit DefaultCallingAppTile(ProtocolHandlerService* service, QWidget* parent = nullptr);

  QString subtitle() const;
  // The control at the row's end: "set", "remove", "open", "busy".
  QString control() const;
  QPushButton* actionButton() const { return action_; }
  bool isBusy() const { return busy_; }

  // The snack bar's text and duration for a claim result.
  static std::pair<QString, int> messageFor(ClaimResult result, const AppLocalizations& l);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void run(bool claim);
  void openSystemSettings();
  void report(const QString& text, int ms);

  QPointer<ProtocolHandlerService> service_;
  ElidingLabel* title_;
  QLabel* subtitle_;
  QPushButton* action_;
  QLabel* spinner_;
  std::optional<bool> canClaim_;
  bool busy_ = false;
  bool started_ = false;
};

}  // namespace tesmo
