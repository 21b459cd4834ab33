/*
 * Holds the fixed list of tutorial topics with their steps, and hands out either all of them or
 * only those marked for use before login. The list is built once, on the first request, and shared
 * from then on. It stores addresses of AppLocalizations members in place of titles and texts, so
 * it contains no translated words and does not depend on the language at the time it is built.
 */
#include "tesmo_desktop/features/tutorial/data/tutorial_catalog.h"

#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {
namespace {

using L = AppLocalizations;

TutorialStep image(TutorialText title, TutorialText body, const char* asset) {
  return {title, body, QString::fromLatin1(asset), TutorialMedia::image};
}
TutorialStep video(TutorialText title, TutorialText body, const char* asset) {
  return {title, body, QString::fromLatin1(asset), TutorialMedia::video};
}

// The values are matched to the topic's fields by position: id, title, icon name, steps, then the
// flag for showing it before login. The order written here is the order callers receive, for
// topics as well as for the steps within one. Only getting-started sets the flag.
QList<TutorialTopic> build() {
  return {
      {QStringLiteral("getting-started"), &L::tutorialTopicGettingStarted, QStringLiteral("rocket_launch_outlined"),
       {// The welcome shows the auto-login picture, the credentials step the extension's page.
        image(&L::tutorialGettingStartedStep1Title, &L::tutorialGettingStartedStep1Body,
              "assets/tutorials/getting-started/02-desktop-autologin.png"),
        image(&L::tutorialGettingStartedStep2Title, &L::tutorialGettingStartedStep2Body,
              "assets/tutorials/getting-started/01-extension-credentials.png")},
       true},
      {QStringLiteral("dashboard"), &L::tutorialTopicDashboard, QStringLiteral("dashboard_outlined"),
       {image(&L::tutorialDashboardStep1Title, &L::tutorialDashboardStep1Body, "assets/tutorials/dashboard/01-overview.png"),
        video(&L::tutorialDashboardStep2Title, &L::tutorialDashboardStep2Body,
              "assets/tutorials/dashboard/02-queue-stats.mp4")},
       false},
      {QStringLiteral("dialer"), &L::tutorialTopicDialer, QStringLiteral("dialpad"),
       {image(&L::tutorialDialerStep1Title, &L::tutorialDialerStep1Body, "assets/tutorials/dialer/01-dialpad.png"),
        video(&L::tutorialDialerStep2Title, &L::tutorialDialerStep2Body, "assets/tutorials/dialer/02-aux-codes.mp4"),
        image(&L::tutorialDialerStep3Title, &L::tutorialDialerStep3Body, "assets/tutorials/dialer/03-backspace.png")},
       false},
      {QStringLiteral("aux-codes"), &L::tutorialTopicAuxCodes, QStringLiteral("toggle_on_outlined"),
       {video(&L::tutorialAuxCodesStep1Title, &L::tutorialAuxCodesStep1Body, "assets/tutorials/aux-codes/01-statuses.mp4")},
       false},
      {QStringLiteral("outbound-did"), &L::tutorialTopicOutboundDid, QStringLiteral("call_made_outlined"),
       {image(&L::tutorialOutboundDidStep1Title, &L::tutorialOutboundDidStep1Body,
              "assets/tutorials/outbound-did/01-picker.png")},
       false},
      {QStringLiteral("blf"), &L::tutorialTopicBlf, QStringLiteral("groups_outlined"),
       {image(&L::tutorialBlfStep1Title, &L::tutorialBlfStep1Body, "assets/tutorials/blf/01-presence.png"),
        video(&L::tutorialBlfStep2Title, &L::tutorialBlfStep2Body, "assets/tutorials/blf/02-call-from-blf.mp4")},
       false},
      {QStringLiteral("voicemails"), &L::tutorialTopicVoicemails, QStringLiteral("voicemail_outlined"),
       {image(&L::tutorialVoicemailsStep1Title, &L::tutorialVoicemailsStep1Body, "assets/tutorials/voicemails/01-list.png"),
        video(&L::tutorialVoicemailsStep2Title, &L::tutorialVoicemailsStep2Body,
              "assets/tutorials/voicemails/02-playback.mp4")},
       false},
      {QStringLiteral("call-parking"), &L::tutorialTopicCallParking, QStringLiteral("local_parking_outlined"),
       {video(&L::tutorialCallParkingStep1Title, &L::tutorialCallParkingStep1Body,
              "assets/tutorials/call-parking/01-park.mp4")},
       false},
      {QStringLiteral("transfers"), &L::tutorialTopicTransfers, QStringLiteral("swap_horiz"),
       {video(&L::tutorialTransfersStep1Title, &L::tutorialTransfersStep1Body, "assets/tutorials/transfers/01-blind.mp4"),
        video(&L::tutorialTransfersStep2Title, &L::tutorialTransfersStep2Body,
              "assets/tutorials/transfers/02-attended.mp4")},
       false},
      {QStringLiteral("conference"), &L::tutorialTopicConference, QStringLiteral("group_add_outlined"),
       {video(&L::tutorialConferenceStep1Title, &L::tutorialConferenceStep1Body,
              "assets/tutorials/conference/01-add-third.mp4")},
       false},
      {QStringLiteral("settings"), &L::tutorialTopicSettings, QStringLiteral("settings_outlined"),
       {image(&L::tutorialSettingsStep1Title, &L::tutorialSettingsStep1Body, "assets/tutorials/settings/01-audio.png"),
        image(&L::tutorialSettingsStep2Title, &L::tutorialSettingsStep2Body,
              "assets/tutorials/settings/02-appearance.png"),
        image(&L::tutorialSettingsStep3Title, &L::tutorialSettingsStep3Body,
              "assets/tutorials/settings/03-keybindings.png")},
       false},
  };
}

}  // namespace

const QList<TutorialTopic>& tutorialCatalog() {
  // A static local is initialised once, even when several threads call at the same time, and lives
  // until the program ends, so the returned reference stays valid. Callers cannot change the
  // shared list through it.
  static const QList<TutorialTopic> catalog = build();
  return catalog;
}

// Returns a list of its own in both cases. With true only the getting-started topic passes the
// filter; with false all eleven come back.
QList<TutorialTopic> tutorialTopics(bool preLoginOnly) {
  // Copying the whole catalog is cheap, because QList shares its data until one of the copies is
  // changed.
  if (!preLoginOnly) return tutorialCatalog();
  QList<TutorialTopic> topics;
  // Walks the catalog in order, so the topics that pass keep their relative places.
  for (const TutorialTopic& topic : tutorialCatalog()) {
    if (topic.preLogin) topics << topic;
  }
  return topics;
}

}  // namespace tesmo
