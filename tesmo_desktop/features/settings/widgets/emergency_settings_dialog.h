#pragma once
// The emergency (911) settings dialog: how emergency calls are to be identified (by location
// or by the SIP caller ID) and whether the location is shared, with a summary.
//
// What this program does with the choice is said in the dialog itself: the choice is kept on
// this computer (preferences emergency_method and emergency_share_location) and nothing is
// sent to the phone system or to dispatch from here; emergency calls are routed by the phone
// system like any other call. "Save" therefore reports "saved on this computer", never "sent".
#include <QWidget>

class QLabel;
class QPushButton;

namespace tesmo {

class SettingsCard;
class SettingsSwitch;

enum class EmergencyMethod { location, sipCallerId };

class EmergencySettingsModalContent : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kMethodKey = QStringLiteral("emergency_method");
  static inline const QString kShareLocationKey = QStringLiteral("emergency_share_location");
  static constexpr int kSavedSnackMs = 2000;

  explicit EmergencySettingsModalContent(QWidget* parent = nullptr);

  EmergencyMethod method() const { return method_; }
  bool shareLocationFlag() const { return share_; }
  bool effectiveSharing() const { return method_ == EmergencyMethod::location || share_; }
  void chooseMethod(EmergencyMethod method);
  SettingsSwitch* shareSwitch() const { return shareSwitch_; }
  QPushButton* saveButton() const { return save_; }
  // The summary's values: route, sharing, identified by.
  QStringList summary() const;
  QString noticeText() const;

  // The stored choice (location with sharing on when nothing is stored).
  static EmergencyMethod storedMethod();
  static bool storedShareLocation();

 Q_SIGNALS:
  // Save stored the choice; the dialog around closes on it.
  void saved();

 private:
  void refresh();
  void save();

  EmergencyMethod method_;
  bool share_;
  SettingsCard* cards_[2];
  QLabel* radios_[2];
  SettingsSwitch* shareSwitch_;
  QLabel* shareSubtitle_;
  QLabel* summary_[3];
  QLabel* notice_;
  QPushButton* save_;
};

}  // namespace tesmo
