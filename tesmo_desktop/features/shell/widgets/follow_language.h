#pragma once
// Texts of the shell that follow the window's language: apply runs with the table of the
// nearest localisation scope once the widget is under one, and again on every change of
// language.
#include <QWidget>
#include <functional>

namespace tesmo {

class AppLocalizations;

void followLanguage(QWidget* widget, std::function<void(const AppLocalizations&)> apply);

}  // namespace tesmo
