#pragma once
// Whether an avatar draws the picture it was given: the pixel at its centre close to the
// picture's one colour.
#include <QColor>
#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tesmo_meet/src/views/meet_avatar.h"

namespace testenv {

inline void expectAvatarCentre(tesmo::meet::MeetAvatar* avatar, const QColor& colour) {
  const QImage drawn = avatar->grab().toImage();
  const QColor centre = drawn.pixelColor(drawn.width() / 2, drawn.height() / 2);
  EXPECT_LE(std::abs(centre.red() - colour.red()) + std::abs(centre.green() - colour.green()) +
                std::abs(centre.blue() - colour.blue()),
            40)
      << centre.name().toStdString();
}

}  // namespace testenv
