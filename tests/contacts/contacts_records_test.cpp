// Contact records and pages as the tenant sends them, the page address, the address-book
// entries (vCards of Evolution Data Server and the filter over them), the mail link of an
// address and the rule that ties a caller's number to a contact's phone.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/contacts/models/contact_links.h"
#include "tesmo_desktop/features/contacts/models/contact_model.h"
#include "tesmo_desktop/features/contacts/services/contacts_service.h"
#include "tesmo_desktop/features/contacts/services/device_address_book.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Text that is not valid JSON gives an empty object without any error, so a typing mistake in a
// test case would behave like {}.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Plain fields such as firstname turn null or a missing key into an empty text. Optional fields
// stay unset in those cases but keep an empty text as a value. Numbers and booleans become their
// text: 205 gives "205", true gives "true".
TEST(ContactRecords, ContactFieldsTakeTheTextOfAnyValueAndTheirDefaults) {
  const auto c = ContactModel::fromJson(obj(R"({"id":"7","firstname":null,"lastname":"Lee","phone":205,
      "phone2":"","office_phone":null,"companyname":"Acme","email":"","address_1":"Main St 1","status":true,
      "email2":"x@y.z","whatsapp_phone":"1","wrapup_notes":[{"a":1}]})"));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->firstname, "");
  EXPECT_EQ(c->lastname, "Lee");
  EXPECT_EQ(c->phone, "205");
  EXPECT_EQ(c->phone2, std::optional<QString>(QString()));
  EXPECT_FALSE(c->officePhone.has_value());
  EXPECT_EQ(c->companyname, std::optional<QString>("Acme"));
  EXPECT_EQ(c->email, std::optional<QString>(QString()));  // present but empty
  EXPECT_FALSE(c->address2.has_value());
  EXPECT_EQ(c->status, std::optional<QString>("true"));
  EXPECT_FALSE(c->image.has_value());
  // The first name is empty, and no space is left in front of the last name.
  EXPECT_EQ(c->fullName(), "Lee");

  // No key is required: an empty object is still a valid contact.
  const auto empty = ContactModel::fromJson(obj("{}"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->phone, "");
  EXPECT_FALSE(empty->companyname.has_value());
  EXPECT_EQ(empty->fullName(), "");
}

TEST(ContactRecords, FullNameIsTrimmed) {
  ContactModel c;
  c.firstname = QStringLiteral("  Ann ");
  EXPECT_EQ(c.fullName(), "Ann");
  c.firstname.clear();
  c.lastname = QStringLiteral("Lee");
  EXPECT_EQ(c.fullName(), "Lee");
  c.firstname = QStringLiteral("Ann");
  EXPECT_EQ(c.fullName(), "Ann Lee");
}

// A count that is no whole number (37.5, "abc", true or missing) becomes 0 and the page is still
// accepted, while "37" is read as 37. A wrong type inside the lists is stricter: one bad entry or
// note refuses the whole page. A null list counts as empty.
TEST(ContactRecords, PageCountAndShape) {
  struct Case {
    const char* json;
    bool ok;
    int count;
    int size;
  } cases[] = {
      {R"({"content":[{"firstname":"A"},{"firstname":"B"}],"count":37})", true, 37, 2},
      {R"({"content":[],"count":"37"})", true, 37, 0},
      {R"({"content":null,"count":37.5})", true, 0, 0},
      {R"({"count":"abc"})", true, 0, 0},
      {R"({"content":[]})", true, 0, 0},
      {R"({"content":[],"count":true})", true, 0, 0},
      {R"({"content":{"a":1},"count":1})", false, 0, 0},          // content not a list
      {R"({"content":[1,{"firstname":"B"}],"count":2})", false, 0, 0},  // an entry not an object
      {R"({"content":[{"wrapup_notes":"note"}]})", false, 0, 0},   // notes not a list
      {R"({"content":[{"wrapup_notes":[1]}]})", false, 0, 0},      // a note not an object
      {R"({"content":[{"wrapup_notes":null}]})", true, 0, 1},
  };
  // A refused page must come with an error text. Its count and size in the table are placeholders
  // that are not compared.
  for (const Case& c : cases) {
    QString error;
    const auto page = ContactResponse::fromJson(obj(c.json), &error);
    ASSERT_EQ(page.has_value(), c.ok) << c.json;
    if (!c.ok) {
      EXPECT_FALSE(error.isEmpty()) << c.json;
      continue;
    }
    EXPECT_EQ(page->count, c.count) << c.json;
    EXPECT_EQ(page->content.size(), c.size) << c.json;
  }
}

TEST(ContactRecords, PageAddress) {
  using D = ContactsService::Directory;
  EXPECT_EQ(ContactsService::pageQuery(D::team, 2, "ann"), "/desktop/contacts/2?type=team&search=ann");
  // An empty search leaves the parameter out altogether.
  EXPECT_EQ(ContactsService::pageQuery(D::company, 1, ""), "/desktop/contacts/1?type=company");
  // The ampersand has to be escaped, or the rest of the search would be read as another parameter.
  EXPECT_EQ(ContactsService::pageQuery(D::company, 1, "a b&c"), "/desktop/contacts/1?type=company&search=a%20b%26c");
  // A bare plus sign is commonly decoded as a space in a query, hence %2B.
  EXPECT_EQ(ContactsService::pageQuery(D::company, 3, "x=1+2#z?"), "/desktop/contacts/3?type=company&search=x%3D1%2B2%23z%3F");
  // Page 0 is raised to 1, and the ë is sent as its two UTF-8 bytes, C3 AB.
  EXPECT_EQ(ContactsService::pageQuery(D::team, 0, "Zoë"), "/desktop/contacts/1?type=team&search=Zo%C3%AB");
}

TEST(ContactRecords, AddressBookEntriesFromVCards) {
  // As Evolution Data Server hands them out: CRLF, folded lines, groups, escapes, parameters.
  const auto a = DeviceAddressBook::parseVCard(QStringLiteral(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
      "TEL;X-EVOLUTION-E164=2079460011,\"+44\";TYPE=CELL:+44 20 7946 0011\r\nitem1.TEL;TYPE=WORK:0201234\r\n"
      "EMAIL;TYPE=WORK:ann@example.org\r\nEMAIL:second@example.org\r\nORG:Acme\\, Ltd;Sales\r\n"
      "NOTE:first line\\nsecond\r\n line continued\r\nUID:pas-id-1\r\nEND:VCARD"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->id, "pas-id-1");
  EXPECT_EQ(a->displayName, "Ann Lee");
  EXPECT_EQ(a->givenName, "Ann");
  EXPECT_EQ(a->familyName, "Lee");
  // The number inside the X-EVOLUTION-E164 parameter is not taken, only the value after the colon,
  // although a quoted "+44" stands before it. The second phone is found despite its item1 group
  // prefix.
  EXPECT_EQ(a->phones, (QStringList{"+44 20 7946 0011", "0201234"}));
  EXPECT_EQ(a->emails, (QStringList{"ann@example.org", "second@example.org"}));
  // The escaped comma belongs to the name, while the bare semicolon ends it, so the unit Sales is
  // dropped.
  EXPECT_EQ(a->organizations, QStringList{"Acme, Ltd"});

  // A contact record has room for one value of each kind, so the first phone, e-mail and
  // organisation are taken.
  const ContactModel m = ContactModel::fromDeviceContact(*a);
  EXPECT_EQ(m.fullName(), "Ann Lee");
  EXPECT_EQ(m.phone, "+44 20 7946 0011");
  EXPECT_EQ(m.email, std::optional<QString>("ann@example.org"));
  EXPECT_EQ(m.companyname, std::optional<QString>("Acme, Ltd"));
  EXPECT_FALSE(m.image.has_value());

  // Without phones, e-mail, organisation or structured name.
  const auto bare = DeviceAddressBook::parseVCard(QStringLiteral("BEGIN:VCARD\nVERSION:4.0\nFN:Shop\nEND:VCARD\n"));
  ASSERT_TRUE(bare.has_value());
  const ContactModel b = ContactModel::fromDeviceContact(*bare);
  EXPECT_EQ(b.phone, "");
  EXPECT_FALSE(b.email.has_value());
  EXPECT_FALSE(b.companyname.has_value());
  // The full name comes from the structured name, not from the display name: this card has only
  // FN, and the result is empty.
  EXPECT_EQ(b.fullName(), "");
  EXPECT_FALSE(DeviceAddressBook::parseVCard(QStringLiteral("not a card")).has_value());
}

// The filter returns positions in the given list, in list order, not copies of the entries.
TEST(ContactRecords, AddressBookFilter) {
  QList<DeviceContact> entries(4);
  entries[0].displayName = QStringLiteral("Ann Lee");
  entries[0].phones = {QStringLiteral("+44 20 7946 0011")};
  entries[1].displayName = QStringLiteral("Bob Annex");
  entries[1].phones = {QStringLiteral("555"), QStringLiteral("7946")};
  entries[2].phones = {QStringLiteral("0207946")};  // no display name: found by number only
  entries[3].displayName = QStringLiteral("Zoë");
  EXPECT_EQ(filterDeviceContacts(entries, ""), (QList<int>{0, 1, 2, 3}));
  // Case is ignored and the match may begin inside the name, as in "Bob Annex".
  EXPECT_EQ(filterDeviceContacts(entries, "ANN"), (QList<int>{0, 1}));
  // Entry 1 has 7946 only as its second number and is left out; entry 2 matches in the middle of
  // its digits.
  EXPECT_EQ(filterDeviceContacts(entries, "7946"), (QList<int>{0, 2}));  // the first phone only
  // Ignoring case must also work for names with letters beyond ASCII.
  EXPECT_EQ(filterDeviceContacts(entries, "zoë"), (QList<int>{3}));
  EXPECT_TRUE(filterDeviceContacts(entries, "nobody").isEmpty());
}

// Blanks around the address are trimmed, and special characters before the @ are escaped. After
// the @ they refuse the address, as do a second address, a display name, an inner space or a line
// break.
TEST(ContactLinks, MailLinkTable) {
  struct Case {
    const char* address;
    const char* link;  // nullptr: refused
  } cases[] = {
      {"ann@example.org", "mailto:ann@example.org"},
      {" ann.lee+sales@mail.example.co.uk ", "mailto:ann.lee%2Bsales@mail.example.co.uk"},
      // "?" and "&" of the local part stay inside the address: no cc, body or attachment.
      {"a&b?c@example.org", "mailto:a%26b%3Fc@example.org"},
      {"o'brien@example.ie", "mailto:o%27brien@example.ie"},
      {"ann@example.org?cc=boss@example.org", nullptr},
      {"ann@example.org?attach=/etc/passwd", nullptr},
      {"ann@example.org&body=hi", nullptr},
      {"ann@example.org#x", nullptr},
      {"ann@example.org, bob@example.org", nullptr},
      {"Ann <ann@example.org>", nullptr},
      {"ann example@example.org", nullptr},
      {"ann@", nullptr},
      {"@example.org", nullptr},
      {"ann", nullptr},
      {"", nullptr},
      {"ann@exa_mple.org", nullptr},
      {"ann@example.org\nbcc: x@y.z", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> link = mailLinkFor(QString::fromUtf8(c.address));
    if (!c.link) {
      EXPECT_FALSE(link.has_value()) << c.address << " gave " << (link ? link->toString() : QString());
      continue;
    }
    ASSERT_TRUE(link.has_value()) << c.address;
    // The fully encoded form is compared because the default one decodes some escapes and could
    // hide a missing one.
    EXPECT_EQ(link->toString(QUrl::FullyEncoded), QString::fromLatin1(c.link)) << c.address;
    EXPECT_EQ(link->scheme(), "mailto");
    // An unescaped question mark would start a query here, which mail programs read as further
    // fields such as cc.
    EXPECT_FALSE(link->hasQuery()) << c.address;
    EXPECT_FALSE(link->hasFragment()) << c.address;
  }
}

// Only digits count. Two numbers match when they are equal, or when one has at least seven digits
// and is the end of the other. 9460204 ends 442079460204 and matches; 02079460204 does not,
// because a 4 and not a 0 stands before the 2 there. Without digits there is no match, not even
// between two empty texts.
TEST(ContactLinks, CallerMatchesByTheWholeNumberOrASevenDigitTail) {
  struct Case {
    const char* caller;
    const char* phone;
    bool match;
  } cases[] = {
      {"204", "204", true},                          // the same extension
      {"204", "+44 20 7946 0204", false},            // a short tail of a long number
      {"+44 20 7946 0204", "204", false},
      {"946 0204", "+44 20 7946 0204", true},        // seven digits at the end
      {"20 7946 0204", "+44 20 7946 0204", true},    // without and with the country code
      {"020 7946 0204", "+44 20 7946 0204", false},  // the trunk 0 is no part of the tail
      {"46 0204", "+44 20 7946 0204", false},        // six digits
      {"+44 20 7946 0204", "+44 (20) 7946-0204", true},
      {"+44 20 7946 0205", "+44 20 7946 0204", false},
      {"", "", false},
      {"abc", "204", false},
  };
  for (const Case& c : cases) EXPECT_EQ(callerNumberMatches(c.caller, c.phone), c.match) << c.caller << " / " << c.phone;

  QList<DeviceContact> book(2);
  book[0].displayName = QStringLiteral("Front desk");
  book[0].phones = {QStringLiteral("+1 415 555 0204")};
  book[1].displayName = QStringLiteral("Ann");
  book[1].phones = {QStringLiteral("555"), QStringLiteral("204")};
  // Every phone of an entry is looked at here, unlike in the filter: 204 is Ann's second one. The
  // front desk's number also ends in 204 and comes first, but three digits are too few for a tail.
  EXPECT_EQ(DeviceAddressBook::findByNumber(book, "204")->displayName, "Ann");
  // Ten digits without the country code are enough to match as a tail.
  EXPECT_EQ(DeviceAddressBook::findByNumber(book, "4155550204")->displayName, "Front desk");
  // Four digits match only as a whole number, and no entry has 0204 as one.
  EXPECT_FALSE(DeviceAddressBook::findByNumber(book, "0204").has_value());
}

}  // namespace
