#pragma once
// The tenant's two contact directories over its REST interface, one page at a time:
// GET https://HOST:8443/desktop/contacts/<page>?type=company|team[&search=<text>].
// Holds only the tenant host; each screen or sheet makes its own. Every failure is none and
// one log line, never an error to the caller.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/contacts/models/contact_model.h"

namespace tesmo {

class ContactsService {
 public:
  explicit ContactsService(QString host) : host_(std::move(host)) {}
  const QString& host() const { return host_; }

  // The company address book; page counts from 1.
  QCoro::Task<std::optional<ContactResponse>> fetchContacts(int page, QString search) const {
    return fetchFrom(host_, Directory::company, page, std::move(search));
  }
  // The team (the account's users, one per extension).
  QCoro::Task<std::optional<ContactResponse>> fetchTeam(int page, QString search) const {
    return fetchFrom(host_, Directory::team, page, std::move(search));
  }

  enum class Directory { company, team };
  // The path and query of one page ("/desktop/contacts/2?type=team&search=a%20b%26c").
  static QString pageQuery(Directory directory, int page, const QString& search);
  static QCoro::Task<std::optional<ContactResponse>> fetchFrom(QString host, Directory directory, int page,
                                                               QString search);

 private:
  QString host_;
};

}  // namespace tesmo
