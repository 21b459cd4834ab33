#pragma once
// A stand-in for the screens with the longest texts: the sign-in form and the call controls in
// the 290-pixel-wide compact window, the calling-app prompt and the update buttons. Used by the
// text-fit test and by the screenshot tool.
#include <QStringList>
#include <QWidget>

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace l10ntest {

// The compact window's width.
constexpr int kPanelWidth = 290;

QWidget* buildSampleForm(const tesmo::AppLocalizations& l10n, QWidget* parent = nullptr);

// Shows the form at its preferred size, tall enough for its wrapped texts.
void showFitted(QWidget* form);

// Texts that do not fit their widget: "<object name>: <text>".
QStringList clippedTexts(const QWidget* root);
// Texts with characters that no installed font can draw.
QStringList textsWithMissingGlyphs(const QWidget* root);

}  // namespace l10ntest
