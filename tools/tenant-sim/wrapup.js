// The tenant's contact book as call landing and the wrap-up window use it: the contact check
// (POST /api/contact: the caller's contact, the queue's wrap-up categories, earlier wrap-up
// notes and the landing settings) and the save of a contact with its wrap-up note (POST
// /api/contacts: validated like the tenant does, 400 with a message on a refused form, 204 on
// success). Saved contacts and notes are found by later checks. Control: POST
// /__sim/wrapup/contact plants a contact ({...contact fields}; its id is returned).
"use strict";

const crypto = require("crypto");

function createWrapup({ data, accountFor }) {
  let state = fresh();

  function fresh() {
    return {
      contacts: new Map(), // id -> contact saved or planted here (over the tenant's own)
      notes: new Map(), // contact id -> [note] saved here
    };
  }

  const FIELDS = [
    "company_name",
    "first_name",
    "last_name",
    "email",
    "email2",
    "address_1",
    "address_2",
    "phone",
    "phone2",
    "office_phone",
    "whatsapp_phone",
  ];

  function allContacts() {
    const byId = new Map(data.contacts().map((c) => [c.id, c]));
    for (const [id, c] of state.contacts) byId.set(id, c);
    return [...byId.values()];
  }

  const digits = (text) => String(text || "").replace(/\D/g, "");

  function findByNumber(number) {
    const wanted = digits(number);
    if (!wanted) return null;
    return (
      allContacts().find((c) => [c.phone, c.phone2, c.office_phone, c.whatsapp_phone].some((p) => digits(p) === wanted)) ||
      null
    );
  }

  function notesOf(id) {
    return [...(data.wrapupNotes()[id] || []), ...(state.notes.get(id) || [])];
  }

  function contactFrom(b, id) {
    const contact = { id };
    for (const f of FIELDS) contact[f] = String(b[f] || "").trim();
    return contact;
  }

  // The reason the tenant refuses a save, or null.
  function refusal(b, queue) {
    const type = String(b.contact_type || "");
    if (type !== "1" && type !== "2") return "Unknown contact type";
    if (!String(b.first_name || "").trim()) return "First name is required";
    if (!String(b.last_name || "").trim()) return "Last name is required";
    if (!String(b.phone || "").trim()) return "Primary number is required";
    for (const key of ["email", "email2"]) {
      const value = String(b[key] || "").trim();
      if (value && !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(value)) return `The e-mail address "${value}" is not valid`;
    }
    if (type === "2" && !allContacts().some((c) => c.id === String(b.id || ""))) return "Contact not found";
    const uuid = String(b.wrapup_uuid || "");
    if (uuid && !((queue && data.wrapupCodes()[queue]) || []).some((c) => c.wrapup_uuid === uuid)) {
      return "Unknown wrap-up category for this queue";
    }
    return null;
  }

  function restRoutes(send) {
    return {
      // Contact check of call landing: type 1 when a call rings, 3 when it is answered.
      "POST /api/contact": (req, res, body) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        const b = body || {};
        const type = String(b.type || "");
        if (type !== "1" && type !== "3") return send(res, 200, { result: "error", message: "Unknown request type" });
        const number = String(b.number_phone_number || "").trim();
        if (!number) return send(res, 200, { result: "error", message: "number_phone_number is required" });
        const queue = String(b.queue_extension || "").trim();
        const contact = findByNumber(number);
        send(res, 200, {
          result: "success",
          content: contact || {},
          wrapupCodes: (queue && data.wrapupCodes()[queue]) || [],
          wrapupNotes: (contact && notesOf(contact.id)) || [],
          settings: data.extensionLanding(account),
          settings2: (queue && data.queueLanding()[queue]) || {},
        });
      },

      // The contact form with its wrap-up note.
      "POST /api/contacts": (req, res, body) => {
        const account = accountFor(req);
        if (!account) return send(res, 401, { result: "error", message: "Unauthorized" });
        const b = body || {};
        const queue = String(b.queue_extension || "").trim();
        const reason = refusal(b, queue);
        if (reason) return send(res, 400, { result: "error", message: reason });
        const id = String(b.contact_type) === "2" ? String(b.id) : crypto.randomUUID();
        state.contacts.set(id, contactFrom(b, id));
        const uuid = String(b.wrapup_uuid || "");
        const note = String(b.wrapup_note || "");
        if (uuid || note) {
          const code = ((queue && data.wrapupCodes()[queue]) || []).find((c) => c.wrapup_uuid === uuid);
          const list = state.notes.get(id) || [];
          list.push({
            wrapup_code: code ? code.wrapup_note : "",
            content: note,
            username: account.username,
            extension: account.extension,
            insert_date: new Date().toISOString().replace("T", " ").slice(0, 19),
          });
          state.notes.set(id, list);
        }
        res.writeHead(204);
        res.end();
      },
    };
  }

  function controlRoutes(send) {
    return {
      "POST /__sim/wrapup/contact": (req, res, body) => {
        const b = body || {};
        const id = String(b.id || crypto.randomUUID());
        state.contacts.set(id, contactFrom(b, id));
        send(res, 200, { ok: true, id });
      },
    };
  }

  return {
    restRoutes,
    controlRoutes,
    reset: () => {
      state = fresh();
    },
  };
}

module.exports = { createWrapup };
