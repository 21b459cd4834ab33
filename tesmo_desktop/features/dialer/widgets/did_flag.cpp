#include "tesmo_desktop/features/dialer/widgets/did_flag.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <bit>
#include <memory>

#include "tesmo_desktop/features/dialer/widgets/did_country_table.h"

namespace tesmo {
namespace {

namespace table = did_country;

QSvgRenderer* flagRenderer(const QString& country) {
  // One renderer per country, kept for the life of the program (a few dozen at most).
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  auto it = cache.find(country);
  if (it == cache.end()) {
    const QString path = QStringLiteral(":/flags/%1.svg").arg(country.toLower());
    std::shared_ptr<QSvgRenderer> renderer;
    if (QFile::exists(path)) {
      renderer = std::make_shared<QSvgRenderer>(path);
      renderer->setAspectRatioMode(Qt::IgnoreAspectRatio);
      if (!renderer->isValid()) renderer.reset();
    }
    it = cache.insert(country, renderer);
  }
  return it->get();
}

// Limits of an international number as the numbering plan reads it: the whole input, the
// country calling code, and the national significant number.
constexpr int kMaxInputLength = 250;
constexpr int kMaxCallingCodeLength = 3;
constexpr int kMinNationalLength = 2;
constexpr int kMaxNationalLength = 17;

QLatin1StringView text(std::uint32_t offset) { return QLatin1StringView(table::kStrings + offset); }

const table::CallingCode* findCallingCode(int code) {
  const table::CallingCode* begin = table::kCallingCodes;
  const table::CallingCode* end = begin + table::kCallingCodeCount;
  const auto* it = std::lower_bound(begin, end, code, [](const table::CallingCode& c, int v) { return c.code < v; });
  return it != end && it->code == code ? it : nullptr;
}

// The patterns of one look-up, each compiled when it is first needed (only those of the
// regions of one calling code are ever asked for) and dropped with the look-up.
class Patterns {
 public:
  // Whether the pattern matches the whole of number; a region without the pattern never does.
  bool matchesWhole(std::uint32_t pattern, const QString& number) {
    return pattern != 0 && compiled(pattern, true).match(number).hasMatch();
  }
  // The pattern's match at the start of number.
  QRegularExpressionMatch matchAtStart(std::uint32_t pattern, const QString& number) {
    return compiled(pattern, false).match(number);
  }

 private:
  const QRegularExpression& compiled(std::uint32_t pattern, bool whole) {
    const quint64 key = (quint64(pattern) << 1) | (whole ? 1 : 0);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      const QString end = whole ? QStringLiteral("\\z") : QString();
      const QString source = QStringLiteral("\\A(?:%1)%2").arg(text(pattern), end);
      it = cache_.insert(key, QRegularExpression(source));
    }
    return *it;
  }
  QHash<quint64, QRegularExpression> cache_;
};

bool hasLength(std::uint32_t lengths, qsizetype length) {
  if (lengths == table::kAnyLength) return true;
  return length < 32 && ((lengths >> length) & 1u) != 0;
}

// Whether number is a number of this kind: one of its possible lengths and its whole pattern.
bool matchesKind(const table::NumberPattern& kind, const QString& number, Patterns& patterns) {
  return hasLength(kind.lengths, number.size()) && patterns.matchesWhole(kind.pattern, number);
}

enum class LengthFit { Possible, TooShort, TooLong, LocalOnly, Invalid };

LengthFit fitOfLength(const table::Region& region, qsizetype length) {
  const std::uint32_t lengths = region.general.lengths;
  if (lengths == 0 || lengths == table::kAnyLength) return LengthFit::Invalid;
  if (hasLength(region.localOnlyLengths, length)) return LengthFit::LocalOnly;
  const int shortest = std::countr_zero(lengths);
  const int longest = 31 - std::countl_zero(lengths);
  if (length == shortest) return LengthFit::Possible;
  if (length < shortest) return LengthFit::TooShort;
  if (length > longest) return LengthFit::TooLong;
  return hasLength(lengths, length) ? LengthFit::Possible : LengthFit::Invalid;
}

// The replacement of a national prefix: "$n" is the prefix's n-th group, a backslash quotes
// the next character.
QString expandRule(QLatin1StringView rule, const QRegularExpressionMatch& match) {
  QString out;
  for (qsizetype i = 0; i < rule.size(); ++i) {
    const char c = rule.at(i).toLatin1();
    const char next = i + 1 < rule.size() ? rule.at(i + 1).toLatin1() : '\0';
    if (c == '$' && next >= '0' && next <= '9') {
      out += match.captured(next - '0');
      ++i;
    } else if (c == '\\' && next != '\0') {
      out += QLatin1Char(next);
      ++i;
    } else {
      out += QLatin1Char(c);
    }
  }
  return out;
}

// A national prefix (and carrier code) written after the country code is dropped, as long as
// the rest is still a number of the region when the whole was.
QString withoutNationalPrefix(const table::Region& region, const QString& number, Patterns& patterns) {
  if (number.isEmpty() || region.nationalPrefixForParsing == 0) return number;
  const QRegularExpressionMatch prefix = patterns.matchAtStart(region.nationalPrefixForParsing, number);
  if (!prefix.hasMatch()) return number;
  const bool wasNumber = patterns.matchesWhole(region.general.pattern, number);
  QString rest = number.mid(prefix.capturedEnd(0));
  if (region.nationalPrefixTransformRule != 0 && !prefix.captured(1).isEmpty()) {
    rest.prepend(expandRule(text(region.nationalPrefixTransformRule), prefix));
  }
  if (wasNumber && !patterns.matchesWhole(region.general.pattern, rest)) return number;
  return rest;
}

// Whether the national number is a valid number of the region (of any kind).
bool isNumberOfRegion(const table::Region& region, const QString& number, Patterns& patterns) {
  if (!matchesKind(region.general, number, patterns)) return false;
  return std::any_of(std::begin(region.types), std::end(region.types),
                     [&](const table::NumberPattern& kind) { return matchesKind(kind, number, patterns); });
}

// The region of the international number "+" digits: "ZZ" when it is none, "001" when it
// belongs to a non-geographic numbering.
QLatin1StringView regionOfNumber(const QString& digits) {
  const QLatin1StringView unknown("ZZ");
  // Two digits or fewer, or a first digit 0, make no international number. The country calling
  // code is the shortest known code the digits start with.
  if (digits.size() + 1 > kMaxInputLength || digits.size() <= 2) return unknown;
  if (digits.front() == QLatin1Char('0')) return unknown;
  const table::CallingCode* code = nullptr;
  qsizetype codeLength = 1;
  for (; codeLength <= kMaxCallingCodeLength && codeLength <= digits.size(); ++codeLength) {
    code = findCallingCode(digits.left(codeLength).toInt());
    if (code) break;
  }
  if (!code) return unknown;
  Patterns patterns;
  const table::Region* regions = table::kRegions + code->firstRegion;
  QString national = digits.mid(codeLength);
  const QString stripped = withoutNationalPrefix(regions[0], national, patterns);
  const LengthFit fit = fitOfLength(regions[0], stripped.size());
  if (fit == LengthFit::Possible || fit == LengthFit::TooLong) national = stripped;
  if (national.size() < kMinNationalLength || national.size() > kMaxNationalLength) return unknown;
  if (code->regionCount == 1) return QLatin1StringView(regions[0].code);
  for (int i = 0; i < code->regionCount; ++i) {
    const table::Region& region = regions[i];
    if (region.leadingDigits != 0) {
      if (patterns.matchAtStart(region.leadingDigits, national).hasMatch()) return QLatin1StringView(region.code);
    } else if (isNumberOfRegion(region, national, patterns)) {
      return QLatin1StringView(region.code);
    }
  }
  return unknown;
}

}  // namespace

std::optional<QString> didCountryCode(const QString& did) {
  QString digits;
  for (const QChar c : did) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  if (digits.isEmpty()) return std::nullopt;
  // The chip paints often, the caller IDs are few: each is looked up once (GUI thread only).
  static QHash<QString, std::optional<QString>> known;
  auto it = known.constFind(digits);
  if (it != known.constEnd()) return *it;
  const QLatin1StringView region = regionOfNumber(digits);
  // "ZZ" is the unknown region; "001" the non-geographic numberings (no flag).
  std::optional<QString> country;
  if (region.size() == 2 && region != QLatin1StringView("ZZ")) country = QString(region).toUpper();
  if (known.size() >= 256) known.clear();
  known.insert(digits, country);
  return country;
}

bool paintDidFlag(QPainter& painter, const QRectF& box, const QString& did) {
  const std::optional<QString> country = didCountryCode(did);
  if (!country) return false;
  QSvgRenderer* renderer = flagRenderer(*country);
  if (!renderer) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(box, 3, 3);
  painter.setClipPath(clip, Qt::IntersectClip);
  renderer->render(&painter, box);
  painter.restore();
  return true;
}

DidFlag::DidFlag(const QString& did, int width, int height, QWidget* parent) : QWidget(parent) {
  setFixedSize(width, height);
  setAttribute(Qt::WA_TranslucentBackground);
  setDid(did);
}

void DidFlag::setDid(const QString& did) {
  did_ = did;
  country_ = didCountryCode(did);
  update();
}

void DidFlag::paintEvent(QPaintEvent*) {
  if (!country_) return;
  QPainter p(this);
  paintDidFlag(p, QRectF(rect()), did_);
}

}  // namespace tesmo
