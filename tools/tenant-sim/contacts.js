// The tenant's company contacts: the account's address book of outside people, as the
// exchange pages it (GET /desktop/contacts/{page}?type=company&search=...), 20 a page.
//
// 3,000 generated contacts (the same every run) at a few hundred companies in several
// countries. Phones are written the way people type them (plus signs, spaces, brackets,
// dashes), some contacts have only a company name, some lack an e-mail or a second phone,
// and a few carry their phone as a JSON number, as the exchange sends older records.
//
// Search (case-insensitive): a contact matches when the text occurs in its first name, last
// name, "first last", company name or e-mail, or when the search holds digits and those
// digits occur in the digits of one of its phones (so "555 01" and "55501" both find
// +1 (415) 555-0134).
//
// Control routes under /__sim/contacts:
//   POST /__sim/contacts/company        {contacts: [...]}  replace the whole address book
//   POST /__sim/contacts/company/add    {contact: {...}}   add one contact at the front
//   POST /__sim/contacts/company/rule   {page?, search?, status?, body?, delayMs?, times?}
//        the next `times` (default 1) company pages that match page/search are answered
//        late by delayMs and/or with the given status and body instead of the page
//   GET  /__sim/contacts/company        {count, requests: [{page, search, time}]}
"use strict";

const PAGE_SIZE = 20;
const TOTAL = 3000;

// A small deterministic generator (mulberry32), so the directory is the same every run.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const FIRST = [
  "Aiko", "Amara", "Anders", "Ann", "Beatriz", "Bruno", "Carmen", "Chen", "Clara", "Daniel", "Dmitri", "Elena",
  "Emeka", "Erik", "Fatima", "Felix", "Grace", "Hannah", "Hiroshi", "Ingrid", "Isabel", "Jakob", "Jana", "Jonas",
  "Karim", "Laura", "Lena", "Liam", "Lucia", "Mads", "Maria", "Mateo", "Mei", "Nadia", "Noah", "Olga", "Omar",
  "Paula", "Pieter", "Priya", "Rafael", "Rosa", "Sami", "Sofia", "Tariq", "Tomas", "Ulla", "Victor", "Yara", "Zoe",
];
const LAST = [
  "Andersen", "Bakker", "Costa", "Dubois", "Eriksson", "Fischer", "García", "Hoffmann", "Ivanova", "Jansen",
  "Kowalski", "Lee", "Martin", "Nakamura", "Novak", "O'Brien", "Petrov", "Quinn", "Rossi", "Schmidt", "Silva",
  "Tanaka", "Ulrich", "Van Dijk", "Wagner", "Weber", "Yilmaz", "Zhang", "Müller", "Nowak",
];
const COMPANY_A = [
  "Acme", "Alpine", "Atlas", "Beacon", "Blue Harbor", "Cedar", "Contoso", "Crescent", "Delta", "Evergreen",
  "Fabrikam", "Granite", "Harbor", "Helix", "Ironwood", "Juniper", "Keystone", "Lakeside", "Lumen", "Meridian",
  "Northwind", "Nova", "Oakridge", "Orbit", "Pinnacle", "Quarry", "Redwood", "Riverside", "Summit", "Tailspin",
];
const COMPANY_B = [
  "Logistics", "Dental", "Traders", "Insurance", "Bakery", "Consulting", "Motors", "Health", "Legal", "Energy",
  "Foods", "Pharma", "Print", "Realty", "Software",
];
const COMPANY_C = ["GmbH", "Ltd", "Inc.", "S.r.l.", "B.V.", "AB", "", "", "LLC", "SA"];

// Countries: the dialling format, a street and a town line per country.
const COUNTRIES = [
  {
    phone: (r) => `+1 (${200 + Math.floor(r() * 700)}) 555-${String(Math.floor(r() * 10000)).padStart(4, "0")}`,
    street: (r) => `${1 + Math.floor(r() * 900)} ${["Market", "Main", "Oak", "Pine", "Elm"][Math.floor(r() * 5)]} Street`,
    town: (r) => `${["San Francisco, CA", "Austin, TX", "Boston, MA", "Denver, CO"][Math.floor(r() * 4)]} ${10000 + Math.floor(r() * 89999)}`,
    domain: "com",
  },
  {
    phone: (r) => `+44 20 7946 ${String(Math.floor(r() * 10000)).padStart(4, "0")}`,
    street: (r) => `${1 + Math.floor(r() * 200)} ${["High Street", "Baker Street", "King's Road"][Math.floor(r() * 3)]}`,
    town: () => "London",
    domain: "co.uk",
  },
  {
    phone: (r) => `+49 30 ${String(Math.floor(r() * 100000000)).padStart(8, "0")}`,
    street: (r) => `${["Hauptstraße", "Gartenweg", "Bahnhofstraße"][Math.floor(r() * 3)]} ${1 + Math.floor(r() * 120)}`,
    town: (r) => `${10115 + Math.floor(r() * 2000)} Berlin`,
    domain: "de",
  },
  {
    phone: (r) => `06-${String(Math.floor(r() * 100000000)).padStart(8, "0")}`,
    street: (r) => `${["Kerkstraat", "Dorpsstraat", "Stationsweg"][Math.floor(r() * 3)]} ${1 + Math.floor(r() * 300)}`,
    town: (r) => `${1011 + Math.floor(r() * 900)} AB Amsterdam`,
    domain: "nl",
  },
  {
    phone: (r) => `+39 06 ${String(Math.floor(r() * 100000000)).padStart(8, "0")}`,
    street: (r) => `Via ${["Roma", "Garibaldi", "Mazzini"][Math.floor(r() * 3)]} ${1 + Math.floor(r() * 90)}`,
    town: () => "00184 Roma",
    domain: "it",
  },
];

function pick(r, list) {
  return list[Math.floor(r() * list.length)];
}

function ascii(text) {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^A-Za-z0-9]+/g, "")
    .toLowerCase();
}

function uuid(r) {
  const hex = () => Math.floor(r() * 16).toString(16);
  let s = "";
  for (let i = 0; i < 32; i++) s += hex();
  return `${s.slice(0, 8)}-${s.slice(8, 12)}-4${s.slice(13, 16)}-a${s.slice(17, 20)}-${s.slice(20)}`;
}

function generate(host) {
  const r = rng(20261214);
  const companies = [];
  for (let i = 0; i < 400; i++) {
    const country = COUNTRIES[i % COUNTRIES.length];
    const suffix = pick(r, COMPANY_C);
    const name = `${pick(r, COMPANY_A)} ${pick(r, COMPANY_B)}${suffix ? " " + suffix : ""}`;
    companies.push({ name, country, domain: `${ascii(name).slice(0, 18)}.${country.domain}` });
  }
  const out = [];
  for (let i = 0; i < TOTAL; i++) {
    const company = companies[Math.floor(r() * companies.length)];
    const c = company.country;
    const companyOnly = i % 37 === 11; // a switchboard number without a person
    const firstname = companyOnly ? "" : pick(r, FIRST);
    const lastname = companyOnly ? "" : pick(r, LAST);
    const hasEmail = r() > 0.12;
    const email = !hasEmail
      ? null
      : companyOnly
        ? `info@${company.domain}`
        : `${ascii(firstname)}.${ascii(lastname)}@${company.domain}`;
    const phone = c.phone(r);
    const status = r() < 0.3 ? pick(r, ["Customer", "Lead", "Supplier", "Partner"]) : null;
    out.push({
      id: uuid(r),
      companyname: company.name,
      firstname,
      lastname,
      address_1: r() < 0.7 ? c.street(r) : null,
      address_2: r() < 0.6 ? c.town(r) : null,
      email,
      email2: r() < 0.1 ? `${ascii(firstname || "office")}@example.net` : null,
      phone,
      phone2: r() < 0.25 ? c.phone(r) : null,
      office_phone: r() < 0.35 ? c.phone(r) : "",
      whatsapp_phone: r() < 0.15 ? phone : null,
      status,
      status2: status && r() < 0.5 ? pick(r, ["Renewal due in March", "Prefers e-mail", "Call after 14:00"]) : null,
      image: "",
      wrapup_notes: [],
    });
  }
  // A few older records carry numbers as JSON numbers.
  for (let i = 5; i < TOTAL; i += 500) out[i].phone = Number(out[i].phone.replace(/\D/g, "").slice(-9));
  return out;
}

function digitsOf(value) {
  return value === null || value === undefined ? "" : String(value).replace(/\D/g, "");
}

function matches(contact, search) {
  if (!search) return true;
  const lower = search.toLowerCase();
  const text = (v) => (v === null || v === undefined ? "" : String(v).toLowerCase());
  const full = `${text(contact.firstname)} ${text(contact.lastname)}`.trim();
  if (
    text(contact.firstname).includes(lower) ||
    text(contact.lastname).includes(lower) ||
    full.includes(lower) ||
    text(contact.companyname).includes(lower) ||
    text(contact.email).includes(lower)
  )
    return true;
  const wanted = digitsOf(search);
  if (!wanted || /[a-z]/i.test(search)) return false;
  return [contact.phone, contact.phone2, contact.office_phone].some((p) => digitsOf(p).includes(wanted));
}

function createCompanyContacts({ host }) {
  let contacts = generate(host);
  let rules = [];
  let requests = [];

  function takeRule(page, search) {
    for (const rule of rules) {
      if (rule.times <= 0) continue;
      if (rule.page !== undefined && Number(rule.page) !== page) continue;
      if (rule.search !== undefined && String(rule.search) !== search) continue;
      rule.times -= 1;
      return rule;
    }
    return null;
  }

  // Answers one company page; the caller has checked the session.
  function page(req, res, send, pageNumber, url) {
    const search = (url.searchParams.get("search") || "").trim();
    requests.push({ page: pageNumber, search, time: Date.now() });
    const found = contacts.filter((c) => matches(c, search));
    const start = (Math.max(1, pageNumber) - 1) * PAGE_SIZE;
    const rule = takeRule(pageNumber, search);
    const answer = () => {
      if (rule && rule.status !== undefined) return send(res, Number(rule.status), rule.body === undefined ? { result: "error", message: "Simulated failure" } : rule.body);
      send(res, 200, { result: "success", content: found.slice(start, start + PAGE_SIZE), count: found.length });
    };
    if (rule && rule.delayMs > 0) {
      const timer = setTimeout(answer, rule.delayMs);
      req.on("close", () => clearTimeout(timer));
      return;
    }
    answer();
  }

  function controlRoutes(send) {
    return {
      "POST /__sim/contacts/company": (req, res, body) => {
        const b = body || {};
        if (!Array.isArray(b.contacts)) return send(res, 400, { error: "contacts required" });
        contacts = b.contacts;
        send(res, 200, { ok: true, count: contacts.length });
      },
      "POST /__sim/contacts/company/add": (req, res, body) => {
        const b = body || {};
        if (!b.contact || typeof b.contact !== "object") return send(res, 400, { error: "contact required" });
        contacts.unshift(b.contact);
        send(res, 200, { ok: true, count: contacts.length });
      },
      "POST /__sim/contacts/company/rule": (req, res, body) => {
        const b = body || {};
        rules.push({
          page: b.page,
          search: b.search,
          status: b.status,
          body: b.body,
          delayMs: Number(b.delayMs || 0),
          times: b.times === undefined ? 1 : Number(b.times),
        });
        send(res, 200, { ok: true });
      },
      "GET /__sim/contacts/company": (req, res) => send(res, 200, { count: contacts.length, requests }),
    };
  }

  function reset() {
    contacts = generate(host);
    rules = [];
    requests = [];
  }

  return { page, controlRoutes, reset };
}

module.exports = { createCompanyContacts, PAGE_SIZE };
