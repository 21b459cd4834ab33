#pragma once
// Equal and of the same types all the way down (QVariant's == takes 1 and 1.0 as equal).
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace testenv {

inline bool sameVariant(const QVariant& a, const QVariant& b) {
  if (a.typeId() != b.typeId()) return false;
  if (a.typeId() == QMetaType::QVariantMap) {
    const QVariantMap ma = a.toMap(), mb = b.toMap();
    if (ma.keys() != mb.keys()) return false;
    for (auto it = ma.cbegin(); it != ma.cend(); ++it)
      if (!sameVariant(it.value(), mb.value(it.key()))) return false;
    return true;
  }
  if (a.typeId() == QMetaType::QVariantList) {
    const QVariantList la = a.toList(), lb = b.toList();
    if (la.size() != lb.size()) return false;
    for (qsizetype i = 0; i < la.size(); ++i)
      if (!sameVariant(la[i], lb[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace testenv
