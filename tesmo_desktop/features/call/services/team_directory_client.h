#pragma once
// The team directory as the transfer and add-participant sheets page through it: GET
// /desktop/contacts/{page}?type=team[&search=...] on the tenant. A success is HTTP 200 or 302
// with result "success"; every failure is none (and one log line), never an error to the caller.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tesmo {

// One colleague of a directory page (the fields the sheets read).
struct TeamMember {
  QString firstname;
  QString lastname;
  std::optional<QString> companyname;
  QString phone;
  std::optional<QString> phone2;
  std::optional<QString> officePhone;
  std::optional<QString> status2;  // the presence text
  std::optional<QString> image;    // picture address

  static TeamMember fromJson(const QJsonObject& object);
  // First and last name joined by a space, trimmed.
  QString fullName() const;
  // status2, lower case, is "busy" or "on call".
  bool isOnCall() const;
  bool operator==(const TeamMember&) const = default;
};

struct TeamPage {
  QList<TeamMember> content;
  int count = 0;  // members matching the search, over all pages
  static TeamPage fromJson(const QJsonObject& object);
};

class TeamDirectoryClient {
 public:
  explicit TeamDirectoryClient(QString host) : host_(std::move(host)) {}
  // Page numbers start at 1.
  QCoro::Task<std::optional<TeamPage>> fetchTeam(int page, QString search) const;

 private:
  QString host_;
};

}  // namespace tesmo
