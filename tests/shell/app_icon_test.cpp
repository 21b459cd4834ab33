// The Material icons: named in their four styles, drawn in the colour asked for, read from the
// pack beside the App library byte for byte as the icon package has them.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/app_icon_pixels.h"
#include "tesmo_desktop/core/widgets/material_icon_pack.h"
#include "tests/support/test_env.h"

namespace {

namespace pack = tesmo::material_icon_pack;

// The key is the style directory and the icon name, as the pack index spells it: "filled/phone"
// gives .../svg/filled/phone.svg. The file lies in the source tree's node_modules, so the icon
// package must be installed there for the comparison to run.
QString packageFile(const QString& key) {
  return testenv::sourceDir() + QStringLiteral("/tools/material-icons/node_modules/@material-design-icons/svg/") + key +
         QStringLiteral(".svg");
}

TEST(AppIcon, NamesInEveryStyleDrawInTheirColourAndUnknownNamesDrawNothing) {
  struct Case {
    const char* name;
    const char* path;  // empty: unknown
  };
  // A suffix picks the style directory and is dropped from the file name: push_pin_outlined
  // becomes outlined/push_pin.svg, _rounded becomes round, and no suffix means filled. A name
  // already in directory form, such as outlined/phone, counts as unknown.
  const Case cases[] = {
      {"phone", ":/material/filled/phone.svg"},
      {"push_pin_outlined", ":/material/outlined/push_pin.svg"},
      {"call_end_rounded", ":/material/round/call_end.svg"},
      {"mic_off_sharp", ":/material/sharp/mic_off.svg"},
      {"10k", ":/material/filled/10k.svg"},  // the first name of the set
      {"no_such_icon", ""},
      {"phone_twotone", ""},
      {"outlined/phone", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    EXPECT_EQ(tesmo::appIconResource(name), QString::fromLatin1(c.path));
    EXPECT_EQ(tesmo::hasAppIcon(name), *c.path != '\0');
    const QImage image = tesmo::appIcon(name, QColor(0, 200, 0)).pixmap(24, 24).toImage();
    int green = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Only fully opaque pixels of the exact colour count; the blended pixels along a glyph's
        // edge are left out. If an unknown name yields a null image, its width and height are 0,
        // the loops do not run and the count stays 0.
        if (pixel.alpha() == 255 && pixel.red() == 0 && pixel.green() == 200 && pixel.blue() == 0) ++green;
      }
    }
    if (*c.path) {
      EXPECT_GT(green, 10);
    } else {
      EXPECT_EQ(green, 0);
    }
  }
}

TEST(MaterialIconPack, EveryIconReadsBackAsThePackageHasIt) {
  // Without this floor an empty or badly cut index would pass, since the loop below would have
  // little or nothing to compare.
  ASSERT_GT(pack::kCount, 8000u);
  const char* previous = "";
  for (std::size_t i = 0; i < pack::kCount; ++i) {
    // An entry holds an offset into kNames, where the names lie one after another, each ended by a
    // zero byte.
    const char* name = pack::kNames + pack::kEntries[i].name;
    // Strictly less, so a duplicate name fails as well as one out of order.
    ASSERT_LT(std::strcmp(previous, name), 0) << "the index is not in byte order at " << name;
    previous = name;
    const QString key = QString::fromUtf8(name);
    const std::optional<QByteArray> svg = pack::svg(key);
    // Fatal, because the value is dereferenced below.
    ASSERT_TRUE(svg.has_value()) << name;
    QFile original(packageFile(key));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << name;
    ASSERT_EQ(*svg, original.readAll()) << name;
  }
}

TEST(MaterialIconPack, AMissingOrForeignPackGivesNoIcon) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testenv::LogCapture logs;
  EXPECT_FALSE(pack::svg(QStringLiteral("filled/phone"), dir.filePath(QStringLiteral("missing.pack"))).has_value());
  EXPECT_TRUE(logs.contains(QStringLiteral("cannot open the icon pack")));

  // A pack of another build: same names perhaps, other offsets.
  QFile foreign(dir.filePath(QStringLiteral("foreign.pack")));
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  // This file exists and opens, so the refusal has to come from its content.
  foreign.write(QByteArray(4096, '<'));
  // Closing flushes QFile's buffer, so the reader finds the 4096 bytes on disk.
  foreign.close();
  EXPECT_FALSE(pack::svg(QStringLiteral("filled/phone"), foreign.fileName()).has_value());
  EXPECT_TRUE(logs.contains(QStringLiteral("does not belong to this build")));

  // Without a path the default pack is read. The known name still succeeds here, so the two failed
  // reads above leave no lasting effect.
  EXPECT_FALSE(pack::svg(QStringLiteral("filled/no_such_icon")).has_value());
  EXPECT_TRUE(pack::svg(QStringLiteral("filled/phone")).has_value());
}

// The application icon's window sizes come from the pixels drawn at build time: they are the SVG
// as the App draws it, at every size, and the icon carries each of them.
TEST(AppIcon, TheApplicationIconsBuiltPixelsAreItsSvgDrawnAtEverySize) {
  const QList<QImage> built = tesmo::readApplicationIconPixels(tesmo::applicationIconPixelsPath());
  // Fatal, because the loop indexes built by the positions of kSizes.
  ASSERT_EQ(built.size(), qsizetype(tesmo::app_icon_pixels::kSizes.size()));
  QSvgRenderer svg(tesmo::kApplicationIconResource);
  ASSERT_TRUE(svg.isValid());
  const QIcon icon = tesmo::applicationIcon();
  for (std::size_t i = 0; i < tesmo::app_icon_pixels::kSizes.size(); ++i) {
    const int size = tesmo::app_icon_pixels::kSizes[i];
    SCOPED_TRACE(size);
    const QImage drawn = tesmo::app_icon_pixels::draw(svg, QSize(size, size), std::nullopt);
    EXPECT_EQ(built[i], drawn);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    // QImage equality also compares the format, and the trip through a pixmap may change it, hence
    // the conversion first.
    EXPECT_EQ(icon.pixmap(QSize(size, size)).toImage().convertToFormat(drawn.format()), drawn);
  }
}

TEST(AppIcon, AFileThatIsNotTheApplicationIconsPixelsGivesNoImages) {
  QFile builtFile(tesmo::applicationIconPixelsPath());
  ASSERT_TRUE(builtFile.open(QIODevice::ReadOnly));
  const QByteArray built = builtFile.readAll();
  // The untouched bytes must decode first; otherwise the altered rows could be refused for some
  // unrelated reason.
  ASSERT_EQ(tesmo::app_icon_pixels::decode(built).size(), qsizetype(tesmo::app_icon_pixels::kSizes.size()));
  QByteArray otherSide = built;
  // Index 8 is the first byte after the 8-byte magic. QByteArray detaches on write, so built keeps
  // its own bytes.
  otherSide[8] = char(otherSide[8] + 1);  // the first image's side
  QByteArray otherMagic = built;
  otherMagic[0] = 'X';
  struct Row {
    const char* what;
    QByteArray bytes;
  };
  // The last two rows pin the length exactly: with N bytes accepted above, both N - 1 and N + 1
  // must be refused.
  const Row rows[] = {
      {"empty", QByteArray()},
      {"the magic alone", built.left(8)},
      {"another format", otherMagic},
      {"another size", otherSide},
      {"cut short by a byte", built.chopped(1)},
      {"a byte too many", built + '\0'},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  testenv::LogCapture logs;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QFile file(dir.filePath(QStringLiteral("app-icon.pixels")));
    // The rows share one file name. Were the old content kept, the row cut short by a byte would
    // retain the last byte of the full-length row before it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(row.bytes);
    file.close();
    EXPECT_TRUE(tesmo::readApplicationIconPixels(file.fileName()).isEmpty());
  }
  // One capture spans the whole loop, so this proves that the message came at least once, not once
  // per row.
  EXPECT_TRUE(logs.contains(QStringLiteral("is not the application icon's pixels")));
  EXPECT_TRUE(tesmo::readApplicationIconPixels(dir.filePath(QStringLiteral("missing"))).isEmpty());
  EXPECT_TRUE(logs.contains(QStringLiteral("cannot open the application icon's pixels")));
}

}  // namespace
