#pragma once
// One selected contact: picture, name and number, the actions Call, Voicemail (team members)
// and Email, a per-contact mute switch, a favourite star, and the contact's details, on a
// glass sheet with a grab handle. Rebuilt by the contacts screen on every selection.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "tesmo_desktop/features/contacts/models/contact_model.h"

class QToolButton;
class QVBoxLayout;

namespace tesmo {

class NotificationSettingsService;

class ContactDetailsPanel : public QWidget {
  Q_OBJECT
 public:
  // The height of the grab handle's strip at the top (drags start there).
  static constexpr int kHandleStrip = 28;

  ContactDetailsPanel(ContactModel contact, std::function<void(const QString&)> onCall, bool isTeamMember,
                      NotificationSettingsService* notificationSettings, QWidget* parent = nullptr);

  const ContactModel& contact() const { return contact_; }
  bool isTeamMember() const { return teamMember_; }
  // The action tiles by name ("call", "voicemail", "email"); null when absent.
  QToolButton* actionTile(const QString& name) const;
  QToolButton* muteSwitch() const { return mute_; }
  QToolButton* favoriteStar() const { return star_; }
  // The info rows as (label, value), top to bottom.
  QList<QPair<QString, QString>> infoRows() const { return rows_; }

  // Dials "*99" + the extension.
  void callVoicemail();
  // Opens the mail handler with a link for the address; an address that is no plain address,
  // or a link nothing can open, does nothing.
  static bool sendEmail(const QString& address);

 private:
  void updateMute();
  ContactModel contact_;
  std::function<void(const QString&)> onCall_;
  bool teamMember_;
  QPointer<NotificationSettingsService> settings_;
  QToolButton* mute_ = nullptr;
  QToolButton* star_ = nullptr;
  QList<QToolButton*> tiles_;
  QList<QPair<QString, QString>> rows_;
};

}  // namespace tesmo
