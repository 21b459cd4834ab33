// The device choices of the lobby and of the room's settings: room for twelve characters and an
// icon whatever the device names (as Qt's AdjustToMinimumContentsLengthWithIcon sizes a combo
// box), and made again and again under a style sheet (the lobby makes them anew on every device
// change) without leaving memory behind.
#include <gtest/gtest.h>

#include <QComboBox>
#include <malloc.h>

#include "tesmo_meet/src/room/sheets/meet_settings_dialog.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESMO_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESMO_SANITIZED_HEAP 1
#endif
#endif

namespace {

using namespace tesmo::meet;

const QList<MeetDeviceKind> kAllKinds{MeetDeviceKind::microphone, MeetDeviceKind::speaker, MeetDeviceKind::camera};

MeetDeviceState twoOfEach(const QString& name) {
  MeetDeviceState state;
  for (MeetDeviceKind kind : kAllKinds) {
    QList<MeetMediaDevice> list;
    for (int i = 1; i <= 2; ++i) list << MeetMediaDevice{QStringLiteral("%1-%2").arg(int(kind)).arg(i), name, kind, {}};
    (kind == MeetDeviceKind::microphone ? state.microphones : kind == MeetDeviceKind::speaker ? state.speakers : state.cameras) =
        list;
  }
  state.selectedMicrophoneId = QStringLiteral("0-2");
  return state;
}

// A card with a style sheet, as the lobby's devices card has.
struct StyledCard {
  QWidget card;
  StyledCard() {
    card.setObjectName(QStringLiteral("card"));
    card.setStyleSheet(QStringLiteral("#card { background-color: #ffffff; border: 1px solid #dddddd; border-radius: 16px; }"));
  }
};

TEST(MeetDeviceChoiceTest, AChoiceHasRoomForTwelveCharactersAndAnIconWhateverTheNames) {
  StyledCard styled;
  for (const QString& name : {QStringLiteral("Mic"), QStringLiteral("Monitor of Built-in Audio Analog Stereo (USB)")}) {
    MeetDeviceSection section(twoOfEach(name), kAllKinds, false, {}, &styled.card);
    const QList<QComboBox*> choices = section.findChildren<QComboBox*>();
    ASSERT_EQ(choices.size(), 3) << name.toStdString();
    for (QComboBox* choice : choices) {
      QComboBox reference(&styled.card);
      reference.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      reference.setMinimumContentsLength(12);
      reference.setPlaceholderText(choice->placeholderText());
      for (int i = 0; i < choice->count(); ++i) reference.addItem(choice->itemText(i));
      EXPECT_EQ(choice->sizeHint(), reference.sizeHint()) << name.toStdString();
      EXPECT_EQ(choice->minimumSizeHint(), reference.minimumSizeHint()) << name.toStdString();
    }
  }
}

TEST(MeetDeviceChoiceTest, ChoicesMadeAgainAndAgainUnderAStyleSheetLeaveNoMemoryBehind) {
#ifdef TESMO_SANITIZED_HEAP
  GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
  StyledCard styled;
  const MeetDeviceState devices = twoOfEach(QStringLiteral("Built-in Audio"));
  const auto makeAndDrop = [&] { delete new MeetDeviceSection(devices, kAllKinds, false, {}, &styled.card); };
  for (int i = 0; i < 20; ++i) makeAndDrop();
  malloc_trim(0);
  const size_t before = mallinfo2().uordblks;
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) makeAndDrop();
  malloc_trim(0);
  const double perRound = (double(mallinfo2().uordblks) - double(before)) / kRounds;
  // Three choices a round: a pop-up made under the style sheet left some 300 bytes each.
  EXPECT_LT(perRound, 200.0);
}

}  // namespace
