#pragma once
// Colleague names and pictures for the history rows, from the tenant's extension directory.
#include <QString>
#include <optional>

namespace tesmo {

class BlfService;

// "firstname lastname" of the directory row of the extension or number, trimmed; empty when
// there is none or the name is blank.
QString colleagueNameFor(const BlfService* blf, const QString& number);
// The picture address of that row (an http(s) value as it is, else on the tenant host).
std::optional<QString> colleagueAvatarUrl(const BlfService* blf, const QString& number, const QString& host);

}  // namespace tesmo
