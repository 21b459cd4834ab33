#pragma once
// The language dialog: one tile per language the program speaks; a tap switches every text
// of the program at once and the dialog stays open.
#include <QPointer>
#include <QWidget>

namespace tesmo {

class LanguageService;
class SettingsTile;

class LanguageSettingsModalContent : public QWidget {
  Q_OBJECT
 public:
  explicit LanguageSettingsModalContent(LanguageService* language, QWidget* parent = nullptr);
  // The tile of a language code (en, es, ...), none for another code.
  SettingsTile* tileFor(const QString& code) const;
  QString selectedCode() const;

 private:
  void refresh();

  QPointer<LanguageService> language_;  // the root's; a dialog left open never outlives it in use
  QList<QPair<QString, SettingsTile*>> tiles_;
};

}  // namespace tesmo
