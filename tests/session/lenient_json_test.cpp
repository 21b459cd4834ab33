// The lenient readers of values that the server sends in varying shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tesmo_desktop/core/utils/lenient_json.h"

namespace {

// Each row pairs a variant with the integer the reader must give, or nullopt where it must refuse.
// Doubles are cut toward zero, so -2.9 gives -2, not -3. A bool is refused although QVariant
// itself would turn it into 1.
TEST(LenientJson, IntegerOfAValue) {
  struct Row {
    const char* name;
    QVariant value;
    std::optional<qint64> expected;
  };
  // The range rows sit on both sides of the qint64 limit of about 9.22e18: 9.0e18 still fits,
  // -1e19 does not.
  const Row rows[] = {
      {"integer", QVariant(qint64(42)), 42},
      {"whole double", QVariant(7.0), 7},
      {"fraction truncated", QVariant(-2.9), -2},
      {"text", QVariant(QStringLiteral(" 12 ")), 12},
      {"text not a number", QVariant(QStringLiteral("12a")), std::nullopt},
      {"bool", QVariant(true), std::nullopt},
      {"null", QVariant(), std::nullopt},
      {"infinite", QVariant(std::numeric_limits<double>::infinity()), std::nullopt},
      {"not a number", QVariant(std::nan("")), std::nullopt},
      // Beyond the range of qint64 (the conversion was undefined behaviour; found by fuzzing).
      {"huge", QVariant(1e300), std::nullopt},
      {"huge negative", QVariant(-1e19), std::nullopt},
      {"large but in range", QVariant(9.0e18), qint64(9.0e18)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tesmo::asInt(row.value), row.expected);
  }
}

// A whole double loses its fraction, so an extension sent as 1001.0 reads "1001".
TEST(LenientJson, TextOfAValue) {
  EXPECT_EQ(tesmo::asText(QVariant(1001.0)), QStringLiteral("1001"));
  EXPECT_EQ(tesmo::asText(QVariant(1.5)), QStringLiteral("1.5"));
  EXPECT_EQ(tesmo::asText(QVariant()), QString());
  // No qint64 can hold 1e300, so only the presence of some text is required and its form is left
  // open.
  EXPECT_FALSE(tesmo::asText(QVariant(1e300)).isEmpty());
}

}  // namespace
