#pragma once
// The live wallboard of queue calls for supervisors ("Manager"): two tabs (live queue calls and
// abandoned calls) over the latest call board, the agent serving each call, its status and
// talk time, and on every answered call the three requests (barge in, whisper, observe), each
// confirmed first for the call pressed. The button of the request last sent pulses on its call
// while its session lasts. Shown
// as the Manager page and in the title bar's Manager sheet; it holds no data of its own.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/core/widgets/glass_dialog.h"

class QLabel;
class QListView;
class QStackedWidget;
class QTimer;
class QVariantAnimation;

namespace tesmo {

class AppLocalizations;
class CallBoardDelegate;
class QueueCallModel;
class SegmentedSwitch;
class SupervisorService;

class SupervisorScreen : public QWidget {
  Q_OBJECT
 public:
  SupervisorScreen(SupervisorService* service, bool inSheet, QWidget* parent = nullptr);
  ~SupervisorScreen() override;

  enum Tab { queueCalls = 0, abandonedCalls = 1 };
  int currentTab() const;
  void setCurrentTab(int tab);

  // For tests and screenshots: the rows shown, the list, the tab switch, the open confirmation.
  QueueCallModel* model() const { return model_; }
  QListView* list() const { return list_; }
  SegmentedSwitch* tabs() const { return tabs_; }
  GlassAlertDialog* confirmation() const { return confirm_; }
  bool isPulsing() const;
  double pulseValue() const;
  // Opens the confirmation of one request for a row of the current tab (as a press on its
  // button does).
  void requestAction(int row, const QString& action);
  // Opens the confirmation of one request for the call of the board with this key: it names
  // the agent and the caller, and Confirm sends the request only while that agent is still on
  // that answered call.
  void requestActionFor(const QString& callKey, const QString& action);
  // One tick of the talk clocks (the 1 s timer calls it).
  void tick();
  // The clock of the talk times, seconds since 1970 (tests set their own).
  void setClock(std::function<qint64()> clock);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void applyTexts();
  void updatePulse(bool active);

  QPointer<SupervisorService> service_;
  SegmentedSwitch* tabs_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* tableHeader_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* emptyIcon_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QLabel* emptyText_ = nullptr;
  QueueCallModel* model_ = nullptr;
  CallBoardDelegate* delegate_ = nullptr;
  QTimer* timer_ = nullptr;
  QVariantAnimation* pulse_ = nullptr;
  QPointer<GlassAlertDialog> confirm_;
  std::function<qint64()> clock_;
  const AppLocalizations* l10n_ = nullptr;  // once the screen is in a window
};

}  // namespace tesmo
