// How a lamp looks: the effective status a status text gives, the colours, the labels and the
// badges of key types.
#include <QWidget>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/blf/models/blf_presentation.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Checks the look of a lamp as a table of inputs and expected results: blfLamp turns a presence,
// or none, into a label and a colour, while blfTypeBadge and blfTypeCallable classify a key's
// type. Label and colour are compared separately, because a status text can decide one without the
// other. The texts come from the English localisation installed on a widget that is never shown.
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kOrange = QColor::fromRgba(0xFFFF9800);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);

// The defaults mean no status text, no custom colour and not ringing, so each case names only the
// fields it is about.
ExtensionPresence presence(PresenceStatus status, std::optional<QString> status2 = {}, QString color = {},
                           bool ringing = false) {
  return ExtensionPresence{QStringLiteral("201"), status, std::move(status2), std::move(color), ringing};
}

TEST(BlfLook, LampsOfPresenceAndStatusTexts) {
  // The localisation is looked up through this widget, so it stays alive for the whole test.
  QWidget host;
  AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
  const AppLocalizations& l10n = AppLocalizations::of(&host);
  // The rows pin an order of precedence: ringing beats a logged-out text, a recognised text beats
  // the code, and an unrecognised one changes only the label, so busy with "Training" stays
  // orange. For a custom status, #22AA44 is taken as the colour, while #2A4 and #ZZZZZZ fall back
  // to grey.
  const struct {
    const char* name;
    std::optional<ExtensionPresence> p;
    QString label;
    QColor color;
  } cases[] = {
      {"no presence yet", std::nullopt, "Offline", kGrey},
      {"available", presence(PresenceStatus::available), "Available", kGreen},
      {"lunch break over code 0", presence(PresenceStatus::available, QString("Lunch break")), "Lunch break", kOrange},
      {"logged out over code 0", presence(PresenceStatus::available, QString("Logged Out")), "Logged Out", kGrey},
      {"unregistered", presence(PresenceStatus::available, QString("Unregistered")), "Offline", kGrey},
      {"busy text", presence(PresenceStatus::available, QString("Busy - Outbound")), "Busy - Outbound", kOrange},
      {"unknown text keeps the code", presence(PresenceStatus::busy, QString("Training")), "Training", kOrange},
      {"custom colour", presence(PresenceStatus::custom1, std::nullopt, "#22AA44"), "Custom", QColor::fromRgba(0xFF22AA44)},
      {"custom colour too short", presence(PresenceStatus::custom1, std::nullopt, "#2A4"), "Custom", kGrey},
      {"custom colour not hex", presence(PresenceStatus::custom1, std::nullopt, "#ZZZZZZ"), "Custom", kGrey},
      {"custom2", presence(PresenceStatus::custom2), "Logged Out", kGrey},
      {"ringing beats everything", presence(PresenceStatus::custom2, QString("Logged Out"), {}, true), "On Call", kOrange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing presence is passed as a null pointer, which must give the grey "Offline" lamp.
    const BlfLamp lamp = blfLamp(c.p ? &*c.p : nullptr, l10n);
    EXPECT_EQ(lamp.label, c.label);
    EXPECT_EQ(lamp.color, c.color);
  }
}

TEST(BlfLook, BadgesAndCallableKeys) {
  // The plain lamp key is the one type here without a badge.
  EXPECT_EQ(blfTypeBadge(BlfType::blf), "");
  EXPECT_EQ(blfTypeBadge(BlfType::speedDial), "SD");
  EXPECT_EQ(blfTypeBadge(BlfType::sharedParking), "PK");
  EXPECT_EQ(blfTypeBadge(BlfType::agentStatus), "AS");
  EXPECT_EQ(blfTypeBadge(BlfType::changeStatus), "CS");
  EXPECT_TRUE(blfTypeCallable(BlfType::blf));
  EXPECT_TRUE(blfTypeCallable(BlfType::speedDial));
  EXPECT_FALSE(blfTypeCallable(BlfType::sharedParking));
  EXPECT_FALSE(blfTypeCallable(BlfType::agentStatus));
}

}  // namespace
