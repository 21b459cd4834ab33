#pragma once
// Gives the meetings package's English texts in the language the user chose: a Qt translator for
// the package's context that looks each text up in the localisation tables (the key whose English
// text it is) and answers with that key's text in the current language. Installed on the
// application for as long as it lives; a change of language sends QEvent::LanguageChange so that
// the package's views set their texts again.
#include <QPointer>
#include <QTranslator>
#include <memory>

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

class LanguageService;

class MeetTextTranslator : public QTranslator {
  Q_OBJECT
 public:
  MeetTextTranslator(LanguageService* language, QObject* parent);

  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }

 private:
  void takeLanguage();

  QPointer<LanguageService> language_;
  std::unique_ptr<AppLocalizations> table_;
};

}  // namespace tesmo
