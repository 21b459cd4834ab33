// Collaboration inside a meeting room, on the simulated control plane: the chat with cursor
// pages and attachments, the whiteboard with versioned operation batches and per-participant
// undo and redo, file presentations with converted pages and page annotations, recording and
// live transcription, raised hands and reactions.
//
// Every change that the media room carries to the participants is a server data packet (topic
// and JSON payload): `publish` hands each on to the media room as it is made (meet.js), and the
// room's outbox keeps it for tests, which read it through POST /__sim/meet/packets.
"use strict";

const crypto = require("crypto");
const { encodePng } = require("./png");

const CHAT_ACCEPT = [
  ".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".heic", ".heif", ".avif", ".mp4", ".webm",
  ".pdf", ".txt", ".csv", ".docx", ".xlsx", ".doc", ".xls", ".pptx", ".ppsx", ".potx", ".ppt", ".pps", ".pot", ".zip",
];
const PRESENTABLE = [
  ".pdf", ".pptx", ".ppsx", ".potx", ".ppt", ".pps", ".pot", ".xlsx", ".xls", ".docx", ".doc", ".jpg", ".jpeg", ".png",
  ".gif", ".webp", ".bmp", ".tif", ".tiff", ".heic", ".heif", ".avif",
];
const LANGUAGES = [
  "auto", "en", "tl", "es", "pt", "fr", "de", "it", "nl", "ru", "tr", "ar", "hi", "id", "ms", "vi", "th", "ja", "ko", "zh",
];
const REACTIONS = ["thumbsUp", "thumbsDown", "clap", "heart", "laugh", "surprise", "celebrate"];
const MAX_UPLOAD = 26214400;
const MAX_OPERATIONS = 64;

// A page picture of `width` x `height` pixels: a white sheet with a grey frame and a light grid
// of tenths, so that where marks sit on it can be seen. Kept per size.
const pagePictures = new Map();
function pagePicture(width, height) {
  const key = `${width}x${height}`;
  if (pagePictures.has(key)) return pagePictures.get(key);
  const gridX = new Set(Array.from({ length: 11 }, (_, i) => Math.min(width - 1, Math.round((i * (width - 1)) / 10))));
  const gridY = new Set(Array.from({ length: 11 }, (_, i) => Math.min(height - 1, Math.round((i * (height - 1)) / 10))));
  const png = encodePng(width, height, (x, y) => {
    const frame = x < 3 || y < 3 || x >= width - 3 || y >= height - 3;
    const value = frame ? 90 : gridX.has(x) || gridY.has(y) ? 205 : 255;
    return [value, value, value];
  });
  pagePictures.set(key, png);
  return png;
}

const iso = (ms) => new Date(ms).toISOString();
const extensionOf = (name) => {
  const dot = String(name).lastIndexOf(".");
  return dot > 0 ? String(name).slice(dot).toLowerCase() : "";
};
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// The first file part of a multipart body: {name, mime, bytes}.
function firstFilePart(contentType, raw) {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType || "");
  if (!match || !raw) return null;
  const boundary = Buffer.from(`--${match[1] || match[2]}`);
  let at = raw.indexOf(boundary);
  while (at >= 0) {
    const headEnd = raw.indexOf("\r\n\r\n", at);
    if (headEnd < 0) return null;
    const head = raw.slice(at + boundary.length, headEnd).toString("utf8");
    const next = raw.indexOf(boundary, headEnd + 4);
    if (next < 0) return null;
    const file = /filename="([^"]*)"/i.exec(head);
    if (file) {
      const type = /content-type:\s*([^\r\n]+)/i.exec(head);
      const data = raw.slice(headEnd + 4, next - 2);
      return { name: file[1], mime: type ? type[1].trim() : "application/octet-stream", bytes: data.length, data };
    }
    at = next;
  }
  return null;
}

function mimeFor(name) {
  const table = {
    ".pdf": "application/pdf", ".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".gif": "image/gif",
    ".zip": "application/zip", ".txt": "text/plain", ".mp4": "video/mp4",
    ".pptx": "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  };
  return table[extensionOf(name)] || "application/octet-stream";
}

// Applies one whiteboard operation to an ordered element map (id -> element).
function applyOperation(elements, op) {
  if (!isObject(op)) return;
  const type = String(op.type);
  if (type === "clear") {
    elements.clear();
  } else if (type === "erase") {
    if (Array.isArray(op.elementIds)) for (const id of op.elementIds) elements.delete(String(id));
  } else if (type === "restore") {
    if (Array.isArray(op.elements)) {
      for (const e of op.elements) if (isObject(e) && e.id !== undefined && e.id !== null) elements.set(String(e.id), e);
    }
  } else if (isObject(op.element) && op.element.id !== undefined && op.element.id !== null) {
    elements.set(String(op.element.id), op.element);
  }
}

// The element ids an operation writes ("*" for a clear, which touches them all).
function touchedIds(op) {
  if (!isObject(op)) return [];
  const type = String(op.type);
  if (type === "clear") return ["*"];
  if (type === "erase" && Array.isArray(op.elementIds)) return op.elementIds.map(String);
  if (type === "restore" && Array.isArray(op.elements)) {
    return op.elements.filter((e) => isObject(e) && e.id !== undefined && e.id !== null).map((e) => String(e.id));
  }
  if (isObject(op.element) && op.element.id !== undefined && op.element.id !== null) return [String(op.element.id)];
  return [];
}

// The operations that undo `ops` on the map as it was before them (in reverse order).
function inverseOf(elements, ops) {
  const before = new Map(elements);
  const inverse = [];
  const scratch = new Map(elements);
  for (const op of ops) {
    const touched = [];
    const type = isObject(op) ? String(op.type) : "";
    if (type === "clear") touched.push(...scratch.keys());
    else if (type === "erase" && Array.isArray(op.elementIds)) touched.push(...op.elementIds.map(String));
    else if (type === "restore" && Array.isArray(op.elements)) {
      for (const e of op.elements) if (isObject(e) && e.id !== undefined && e.id !== null) touched.push(String(e.id));
    } else if (isObject(op) && isObject(op.element) && op.element.id !== undefined && op.element.id !== null) {
      touched.push(String(op.element.id));
    }
    for (const id of touched) {
      if (inverse.some((x) => x.id === id)) continue;
      inverse.push({ id, had: before.has(id), element: before.get(id) });
    }
    applyOperation(scratch, op);
  }
  const restore = inverse.filter((x) => x.had).map((x) => x.element);
  const erase = inverse.filter((x) => !x.had).map((x) => x.id);
  const out = [];
  if (erase.length) out.push({ type: "erase", elementIds: erase });
  if (restore.length) out.push({ type: "restore", elements: restore });
  return out;
}

// A versioned element document with per-actor undo and redo (the whiteboard and each page's
// annotations).
function newBoard() {
  return { version: 0, sequence: 0, elements: new Map(), batches: [], byClient: new Map(), undo: new Map(), redo: new Map() };
}

function documentOf(board) {
  return { elements: Object.fromEntries(board.elements) };
}

function createCollabSide({ host, port, send, fail, nextId, isModerator, publish }) {
  let settings;
  function resetSettings() {
    settings = {
      // ready after `reads` reads; "never"; "fail". Pages are declared 1280 x 720; `picture`
      // ({width, height}), when given, is the size of the pictures actually served (else 1280 x 720).
      conversion: { mode: "reads", reads: 2, pageCount: 3, picture: null },
      linkBase: null, // file links answer `${linkBase}/meet/files/...` instead of a path
      chatPageSize: 50,
      historyLimit: 200, // whiteboard batches kept for snapshots
      // Operations written against an older board version are taken when no later batch wrote
      // the same elements (a server that merges strokes instead of refusing them).
      whiteboardMerge: false,
      reactionLimit: 5, // reactions per participant within 3 s
    };
  }
  resetSettings();

  function collabOf(room) {
    if (!room.collab) {
      room.collab = {
        packets: [],
        packetSeq: 0,
        chat: { cursor: 0, messages: new Map(), byClient: new Map() },
        attachments: new Map(),
        whiteboard: Object.assign(newBoard(), { locked: false, presenting: false, presenterId: null, presenterName: null }),
        presentation: {
          version: 1, sequence: 1, status: "idle", assetId: null, presenterId: null, presenterName: null,
          pageNumber: null, pageCount: 0, name: null, annotationMode: "presenter",
        },
        assets: new Map(),
        previews: new Map(), // attachment id -> asset id
        annotations: new Map(), // "asset:page" -> board
        capture: {
          version: 1, recordingId: null, recordingStatus: "idle", transcriptionStatus: "idle",
          transcriptionLanguage: "auto", updatedAt: null,
        },
        segments: [],
        acknowledged: new Set(),
        hands: new Map(),
        handSequence: 0,
        reactions: new Map(), // participant id -> times
      };
    }
    return room.collab;
  }

  // to: the identities the packet is addressed to (everybody when absent).
  function emit(room, topic, payload, to) {
    const c = collabOf(room);
    c.packetSeq += 1;
    const packet = { seq: c.packetSeq, topic, payload, time: Date.now() };
    if (to) packet.to = to;
    c.packets.push(packet);
    if (c.packets.length > 5000) c.packets.shift();
    if (publish) publish(room.meetingId, topic, payload, to);
  }

  const conflict = (res, message = "Someone else changed this first.") => fail(res, 409, "VERSION_CONFLICT", message);
  const invalid = (res, message) => fail(res, 400, "invalid_request", message);
  const forbidden = (res, message, code = "forbidden") => fail(res, 403, code, message);
  const notFound = (res, message = "Not found.") => fail(res, 404, "not_found", message);

  function fileLink(attachment, disposition) {
    const sig = crypto.createHmac("sha256", "tesmo-sim-files").update(attachment.id).digest("hex");
    const path = `/meet/files/${encodeURIComponent(attachment.id)}?disposition=${disposition}&sig=${sig}`;
    return settings.linkBase ? `${settings.linkBase}${path}` : path;
  }

  function newAttachment(room, p, { name, mime, bytes, data }) {
    const attachment = {
      data: data || null, // the uploaded bytes, served back by the file links
      id: nextId("att"),
      name,
      mime: mime || mimeFor(name),
      bytes,
      status: "ready",
      senderName: p ? p.displayName : "Participant",
      preview: /^image\//.test(mime || mimeFor(name)) || extensionOf(name) === ".pdf",
      uploaderId: p ? p.participantId : null,
    };
    collabOf(room).attachments.set(attachment.id, attachment);
    return attachment;
  }

  const attachmentJson = (a) => ({
    id: a.id, name: a.name, mime: a.mime, bytes: a.bytes, status: a.status, senderName: a.senderName, preview: a.preview,
  });

  // ---------------------------------------------------------------------------------------------
  // Converted assets

  // A preview of a text file or a video is ready without pages: the viewer shows the file itself.
  const previewsAsIs = (mime) => /^(text\/plain|text\/csv|video\/)/.test(mime || "");

  function newAsset(room, { name, mime, attachmentId, preview }) {
    const presentable = PRESENTABLE.includes(extensionOf(name));
    const asIs = preview && previewsAsIs(mime);
    const asset = {
      id: nextId("asset"),
      attachmentId: attachmentId || "",
      name,
      mime,
      status: "queued",
      pageCount: 0,
      pages: [],
      originalUrl: attachmentId ? fileLink(collabOf(room).attachments.get(attachmentId), "attachment") : null,
      failureCode: null,
      reads: 0,
      plan: presentable ? { ...settings.conversion } : asIs ? { ...settings.conversion, pageCount: 0 } : { mode: "fail" },
    };
    collabOf(room).assets.set(asset.id, asset);
    return asset;
  }

  // Every read moves the conversion on.
  function readAsset(room, asset) {
    asset.reads += 1;
    if (asset.status === "ready" || asset.status === "failed") return asset;
    const plan = asset.plan;
    if (plan.mode === "fail") {
      asset.status = "failed";
      asset.failureCode = "UNSUPPORTED_FILE";
    } else if (plan.mode === "reads" && asset.reads > plan.reads) {
      const pages = /^image\//.test(asset.mime) ? 1 : plan.pageCount;
      asset.status = "ready";
      asset.pageCount = pages;
      asset.pages = Array.from({ length: pages }, (_, i) => ({
        pageNumber: i + 1,
        url: `/meet/api/v1/rooms/${encodeURIComponent(room.meetingId)}/presentation/assets/${encodeURIComponent(asset.id)}/pages/${i + 1}.png`,
        width: 1280,
        height: 720,
      }));
    } else if (asset.reads > 1) {
      asset.status = "converting";
    }
    return asset;
  }

  const assetJson = (a) => ({
    id: a.id, attachmentId: a.attachmentId, name: a.name, mime: a.mime, status: a.status, pageCount: a.pageCount,
    pages: a.pages, originalUrl: a.originalUrl, failureCode: a.failureCode,
  });

  // ---------------------------------------------------------------------------------------------
  // Boards (whiteboard and page annotations)

  // Applies a batch of `kind` by `actor` to the board; the batch as answered.
  function commit(board, { ops, actorId, kind, clientBatchId }) {
    const inverse = inverseOf(board.elements, ops);
    for (const op of ops) applyOperation(board.elements, op);
    board.version += 1;
    board.sequence += 1;
    const batch = { sequence: board.sequence, version: board.version, operations: ops, actorId, kind, clientBatchId, createdAt: iso(Date.now()) };
    board.batches.push(batch);
    while (board.batches.length > settings.historyLimit) board.batches.shift();
    if (clientBatchId) board.byClient.set(`${actorId}:${clientBatchId}`, batch);
    // Each stack keeps, per actor, the operations that take one change back (undo) or
    // forward again (redo), worked out against the board as it was.
    const stack = (map) => {
      if (!map.has(actorId)) map.set(actorId, []);
      return map.get(actorId);
    };
    if (kind === "operations" || kind === "redo") stack(board.undo).push(inverse);
    if (kind === "undo") stack(board.redo).push(inverse);
    return batch;
  }

  // With the merging setting: operations against an older version that write none of the
  // elements the batches since wrote (and no clear on either side).
  function mergeable(board, action, b) {
    if (!settings.whiteboardMerge || action !== "operations" || !Array.isArray(b.operations)) return false;
    if (b.expectedVersion > board.version) return false;
    const later = board.batches.filter((x) => x.version > b.expectedVersion);
    if (later.length !== board.version - b.expectedVersion) return false;  // history too short to tell
    const since = new Set(later.flatMap((x) => x.operations.flatMap(touchedIds)));
    const mine = b.operations.flatMap(touchedIds);
    return !since.has("*") && !mine.includes("*") && !mine.some((id) => since.has(id));
  }

  // Undo or redo of the actor's last change; null when there is none.
  function undoRedo(board, actorId, action, clientBatchId) {
    const from = (action === "undo" ? board.undo : board.redo).get(actorId) || [];
    const ops = from.pop();
    if (!ops) return null;
    return commit(board, { ops, actorId, kind: action, clientBatchId });
  }

  function annotationsOf(c, assetId, pageNumber) {
    const key = `${assetId}:${pageNumber}`;
    if (!c.annotations.has(key)) c.annotations.set(key, newBoard());
    return c.annotations.get(key);
  }

  const annotationsJson = (assetId, pageNumber, board) => ({
    assetId, pageNumber, version: board.version, sequence: board.sequence, document: documentOf(board),
  });

  const presentationJson = (c) => ({ ...c.presentation });
  const captureJson = (c) => ({ ...c.capture });
  const whiteboardState = (c) => {
    const w = c.whiteboard;
    return {
      version: w.version, sequence: w.sequence, locked: w.locked, presenting: w.presenting,
      presenterId: w.presenterId, presenterName: w.presenterName, document: documentOf(w), batches: w.batches,
    };
  };

  function changePresentation(room, c, fields) {
    Object.assign(c.presentation, fields);
    c.presentation.version += 1;
    c.presentation.sequence += 1;
    emit(room, "tesmo.meet.presentation.v1", { presentation: presentationJson(c) });
  }

  function changeCapture(room, c, fields, notice) {
    Object.assign(c.capture, fields, { updatedAt: iso(Date.now()) });
    c.capture.version += 1;
    const payload = { state: captureJson(c) };
    if (notice) payload.kind = "notice";
    emit(room, "tesmo.meet.capture.v1", payload);
  }

  // ---------------------------------------------------------------------------------------------
  // Routes under rooms/{id}/; undefined when the route is not a collaboration one.

  function handle({ req, res, room, rest, body, caller, me, url, raw }) {
    const c = collabOf(room);
    const b = isObject(body) ? body : {};
    const route = `${req.method} ${rest.join("/")}`;
    const isCollab = [
      "chat", "whiteboard", "presentation", "capture", "recording", "transcription", "transcript", "interactions",
      "hand", "reaction",
    ].includes(rest[0]);
    if (!isCollab) return undefined;

    // Page images of converted files are public (their addresses are unguessable ids).
    if (req.method === "GET" && rest[0] === "presentation" && rest[1] === "assets" && rest[3] === "pages" && rest.length === 5) {
      const asset = c.assets.get(rest[2]);
      const page = Number(String(rest[4]).replace(/\.png$/, ""));
      if (!asset || asset.status !== "ready" || !(page >= 1 && page <= asset.pageCount)) return notFound(res);
      const size = (asset.plan && asset.plan.picture) || { width: 1280, height: 720 };
      const picture = pagePicture(size.width, size.height);
      const total = Math.max(picture.length, (asset.plan && asset.plan.pictureBytes) || 0);
      // A picture padded to `pictureBytes` (zeros after the PNG's end, which decoders ignore),
      // written as the client reads it; `hideLength` leaves the length out of the head.
      const head = { "Content-Type": "image/png" };
      if (!(asset.plan && asset.plan.hideLength)) head["Content-Length"] = total;
      res.writeHead(200, head);
      if (total === picture.length) return res.end(picture);
      res.write(picture);
      const zeros = Buffer.alloc(1024 * 1024);
      let left = total - picture.length;
      const pump = () => {
        while (left > 0) {
          const n = Math.min(left, zeros.length);
          left -= n;
          if (!res.write(n === zeros.length ? zeros : zeros.subarray(0, n))) return res.once("drain", pump);
        }
        res.end();
      };
      res.on("close", () => { left = 0; });
      return pump();
    }

    // The transcript of the meeting history: a signed-in member who took part.
    if (route === "GET transcript") {
      if (caller.kind !== "member") return fail(res, 401, "unauthorized", "Sign in to continue.");
      const tookPart = room.owner === caller.username || [...room.participants.values()].some((p) => p.username === caller.username);
      if (!tookPart) return forbidden(res, "You did not take part in this meeting.");
      return send(res, 200, { segments: c.segments });
    }

    // The meeting's owner reads its chat and whiteboard afterwards (the history) without being in it,
    // and fetches the files of its chat's messages (not one withdrawn or of a deleted message).
    const fileOfHistory = req.method === "POST" && rest[0] === "chat" && rest[1] === "attachments" && rest[3] === "link" &&
      rest.length === 4 && [...c.chat.messages.values()].some((m) => !m.deleted &&
        (m.attachments || []).some((a) => a.id === rest[2]));
    const ownerReadsHistory = caller.kind === "member" && room.owner === caller.username &&
      (route === "GET chat/messages" || route === "GET whiteboard" || fileOfHistory);
    if (!me && !ownerReadsHistory) {
      return caller.kind === "anonymous" ? fail(res, 401, "unauthorized", "Sign in to continue.") : forbidden(res, "Join the meeting first.");
    }
    const moderator = isModerator(me);

    // --- chat -----------------------------------------------------------------------------------
    if (route === "GET chat/messages") {
      const all = [...c.chat.messages.values()].sort((x, y) => x.cursor - y.cursor);
      const after = url.searchParams.get("after");
      const before = url.searchParams.get("before");
      if (after !== null) {
        return send(res, 200, { messages: all.filter((m) => m.cursor > Number(after)), cursor: c.chat.cursor, hasOlder: false });
      }
      const older = before !== null ? all.filter((m) => m.cursor < Number(before)) : all;
      const page = older.slice(Math.max(0, older.length - settings.chatPageSize));
      const answer = { messages: page, cursor: c.chat.cursor, hasOlder: older.length > page.length };
      if (page.length) answer.oldestCursor = page[0].cursor;
      return send(res, 200, answer);
    }
    if (route === "POST chat/messages") {
      if (room.policy.chatLocked && !moderator) return forbidden(res, "Only the host and co-hosts can chat right now.", "CHAT_LOCKED");
      if (typeof b.clientMessageId !== "string" || !b.clientMessageId) return invalid(res, "clientMessageId is required");
      const repeated = c.chat.byClient.get(`${me.participantId}:${b.clientMessageId}`);
      if (repeated) return send(res, 200, { message: c.chat.messages.get(repeated) });
      const text = typeof b.body === "string" ? b.body.trim() : "";
      const ids = Array.isArray(b.attachmentIds) ? b.attachmentIds.map(String) : null;
      if (!ids) return invalid(res, "attachmentIds must be a list");
      if (text.length > 4000) return invalid(res, "The message is too long.");
      const attachments = [];
      for (const id of ids) {
        const a = c.attachments.get(id);
        if (!a || a.uploaderId !== me.participantId) return invalid(res, "Unknown attachment.");
        attachments.push(attachmentJson(a));
      }
      if (!text && !attachments.length) return invalid(res, "The message is empty.");
      let reply = null;
      if (b.replyToId !== undefined && b.replyToId !== null) {
        const quoted = c.chat.messages.get(String(b.replyToId));
        if (!quoted) return invalid(res, "The quoted message does not exist.");
        reply = { id: quoted.id, participantId: quoted.participantId, senderName: quoted.senderName, body: quoted.body, deleted: quoted.deleted };
      }
      c.chat.cursor += 1;
      const message = {
        id: nextId("msg"), participantId: me.participantId, senderName: me.displayName, body: text, sentAt: iso(Date.now()),
        version: 1, cursor: c.chat.cursor, deleted: false, reply, attachments,
      };
      c.chat.messages.set(message.id, message);
      c.chat.byClient.set(`${me.participantId}:${b.clientMessageId}`, message.id);
      room.hasChat = true;
      emit(room, "tesmo.meet.chat.v1", { message });
      return send(res, 200, { message });
    }
    if ((req.method === "PATCH" || req.method === "DELETE") && rest[1] === "messages" && rest.length === 3) {
      const message = c.chat.messages.get(rest[2]);
      if (!message) return notFound(res, "No such message.");
      const deleting = req.method === "DELETE";
      if (message.participantId !== me.participantId && !(deleting && moderator)) return forbidden(res, "This is not your message.");
      if (b.expectedVersion !== message.version) return conflict(res, "The message was changed meanwhile.");
      if (message.deleted) return fail(res, 409, "MESSAGE_DELETED", "The message was deleted.");
      if (deleting) {
        Object.assign(message, { deleted: true, deletedAt: iso(Date.now()), body: "", attachments: [] });
      } else {
        const text = typeof b.body === "string" ? b.body.trim() : "";
        if (!text) return invalid(res, "The message is empty.");
        Object.assign(message, { body: text, editedAt: iso(Date.now()) });
      }
      message.version += 1;
      c.chat.cursor += 1;
      message.cursor = c.chat.cursor;
      emit(room, "tesmo.meet.chat.v1", { message });
      return send(res, 200, { message });
    }
    if (route === "POST chat/attachments" || route === "POST presentation/assets") {
      const file = firstFilePart(req.headers["content-type"], raw);
      if (!file) return invalid(res, "A file is required.");
      if (file.bytes > MAX_UPLOAD) return fail(res, 413, "too_large", "The file is larger than 25.0 MB.");
      const accepted = rest[0] === "chat" ? CHAT_ACCEPT : PRESENTABLE;
      if (!accepted.includes(extensionOf(file.name))) return fail(res, 415, "unsupported", "This file type is not accepted.");
      const attachment = newAttachment(room, me, file);
      if (rest[0] === "chat") return send(res, 200, { attachment: attachmentJson(attachment) });
      // The uploaded file is also answered as an attachment, which clients present through
      // presentation/assets/from-attachment (that finds this asset again).
      return send(res, 200, {
        asset: assetJson(readAsset(room, newAsset(room, { name: file.name, mime: attachment.mime, attachmentId: attachment.id }))),
        attachment: attachmentJson(attachment),
      });
    }
    if (rest[0] === "chat" && rest[1] === "attachments" && rest.length >= 3) {
      const attachment = c.attachments.get(rest[2]);
      if (!attachment) return notFound(res, "No such file.");
      if (route === `DELETE chat/attachments/${rest[2]}`) {
        if (attachment.uploaderId !== me.participantId) return forbidden(res, "This is not your file.");
        c.attachments.delete(attachment.id);
        return send(res, 200, { cancelled: true });
      }
      if (req.method === "POST" && rest[3] === "link" && rest.length === 4) {
        const disposition = b.disposition === "inline" ? "inline" : "attachment";
        return send(res, 200, { url: fileLink(attachment, disposition), expiresAt: Date.now() + 600000 });
      }
      if (rest[3] === "preview" && rest.length === 4 && (req.method === "POST" || req.method === "GET")) {
        let assetId = c.previews.get(attachment.id);
        if (!assetId) {
          if (req.method === "GET") return notFound(res, "No preview was asked for.");
          assetId = newAsset(room, { name: attachment.name, mime: attachment.mime, attachmentId: attachment.id, preview: true }).id;
          c.previews.set(attachment.id, assetId);
        }
        return send(res, 200, { asset: assetJson(readAsset(room, c.assets.get(assetId))) });
      }
    }

    // --- whiteboard -----------------------------------------------------------------------------
    const w = c.whiteboard;
    if (route === "GET whiteboard") return send(res, 200, whiteboardState(c));
    if (req.method === "POST" && rest[0] === "whiteboard" && rest.length === 2) {
      const action = rest[1];
      if (action === "presence") {
        emit(room, "tesmo.meet.whiteboard-presence.v1", { ...b, participantId: me.participantId, participantName: me.displayName });
        return send(res, 200, { ok: true });
      }
      if (!["operations", "undo", "redo", "clear", "lock", "present"].includes(action)) return notFound(res, "No such operation.");
      if (action === "lock" && !moderator) return forbidden(res, "Only the host and co-hosts can lock the whiteboard.");
      if (w.locked && !moderator && action !== "lock") return forbidden(res, "The host locked the whiteboard.", "WHITEBOARD_LOCKED");
      const repeated = typeof b.clientBatchId === "string" && w.byClient.get(`${me.participantId}:${b.clientBatchId}`);
      if (repeated && action !== "present") return send(res, 200, { batch: repeated });
      if (!Number.isInteger(b.expectedVersion)) return invalid(res, "expectedVersion is required");
      if (b.expectedVersion !== w.version && !mergeable(w, action, b)) return conflict(res, "The whiteboard changed meanwhile.");
      if (action === "present") {
        if (typeof b.presenting !== "boolean") return invalid(res, "presenting must be true or false");
        if (!b.presenting && w.presenting && w.presenterId !== me.participantId && !moderator) {
          return forbidden(res, "Only the presenter can stop presenting the whiteboard.");
        }
        Object.assign(w, b.presenting
          ? { presenting: true, presenterId: me.participantId, presenterName: me.displayName }
          : { presenting: false, presenterId: null, presenterName: null });
        const answer = { presenting: w.presenting, presenterId: w.presenterId, presenterName: w.presenterName };
        emit(room, "tesmo.meet.whiteboard.v1", { kind: "present", ...answer });
        return send(res, 200, answer);
      }
      let batch;
      if (action === "operations") {
        if (!Array.isArray(b.operations) || !b.operations.length || b.operations.length > MAX_OPERATIONS) {
          return invalid(res, `operations must be a list of 1 to ${MAX_OPERATIONS} operations`);
        }
        batch = commit(w, { ops: b.operations, actorId: me.participantId, kind: "operations", clientBatchId: b.clientBatchId });
      } else if (action === "undo" || action === "redo") {
        batch = undoRedo(w, me.participantId, action, b.clientBatchId);
        if (!batch) return fail(res, 409, action === "undo" ? "NOTHING_TO_UNDO" : "NOTHING_TO_REDO", `Nothing to ${action}.`);
      } else if (action === "clear") {
        batch = commit(w, { ops: [{ type: "clear" }], actorId: me.participantId, kind: "clear", clientBatchId: b.clientBatchId });
      } else {
        if (typeof b.locked !== "boolean") return invalid(res, "locked must be true or false");
        w.locked = b.locked;
        batch = commit(w, { ops: [], actorId: me.participantId, kind: "lock", clientBatchId: b.clientBatchId });
      }
      room.hasWhiteboard = true;
      const packet = { batch };
      if (action === "lock") Object.assign(packet, { kind: "lock", locked: w.locked });
      emit(room, "tesmo.meet.whiteboard.v1", packet);
      return send(res, 200, { batch });
    }

    // --- file presentation ----------------------------------------------------------------------
    const pres = c.presentation;
    if (route === "GET presentation") return send(res, 200, { presentation: presentationJson(c) });
    if (route === "POST presentation/assets/from-attachment") {
      const attachment = c.attachments.get(String(b.attachmentId || ""));
      if (!attachment) return notFound(res, "No such file.");
      let asset = [...c.assets.values()].find((a) => a.attachmentId === attachment.id && c.previews.get(attachment.id) !== a.id && a.status !== "failed");
      if (!asset) asset = newAsset(room, { name: attachment.name, mime: attachment.mime, attachmentId: attachment.id });
      return send(res, 200, { asset: assetJson(readAsset(room, asset)) });
    }
    if (route === `GET presentation/assets/${rest[2]}` && rest.length === 3) {
      const asset = c.assets.get(rest[2]);
      if (!asset) return notFound(res, "No such file.");
      return send(res, 200, { asset: assetJson(readAsset(room, asset)) });
    }
    if (req.method === "POST" && rest[0] === "presentation" && rest.length === 2 && ["start", "stop", "page", "mode"].includes(rest[1])) {
      const action = rest[1];
      if (b.expectedVersion !== pres.version) return conflict(res, "The presentation changed meanwhile.");
      const presenter = pres.presenterId === me.participantId || moderator;
      if (action === "start") {
        const asset = c.assets.get(String(b.assetId || ""));
        if (!asset) return notFound(res, "No such file.");
        if (asset.status !== "ready") return fail(res, 409, "ASSET_NOT_READY", "The file is still being prepared.");
        if (pres.status === "active" && pres.presenterId !== me.participantId) {
          return fail(res, 409, "PRESENTATION_ACTIVE", "Another file presentation is active.");
        }
        changePresentation(room, c, {
          status: "active", assetId: asset.id, pageNumber: 1, pageCount: asset.pageCount, name: asset.name,
          presenterId: me.participantId, presenterName: me.displayName, annotationMode: "presenter",
        });
      } else {
        if (pres.status !== "active") return fail(res, 409, "NOT_PRESENTING", "Nothing is being presented.");
        if (!presenter) return forbidden(res, "Only the presenter can do this.");
        if (action === "stop") {
          changePresentation(room, c, {
            status: "idle", assetId: null, pageNumber: null, pageCount: 0, name: null, presenterId: null, presenterName: null,
          });
        } else if (action === "page") {
          if (!Number.isInteger(b.pageNumber) || b.pageNumber < 1 || b.pageNumber > pres.pageCount) return invalid(res, "No such page.");
          changePresentation(room, c, { pageNumber: b.pageNumber });
        } else {
          if (b.annotationMode !== "presenter" && b.annotationMode !== "everyone") return invalid(res, "annotationMode must be presenter or everyone");
          changePresentation(room, c, { annotationMode: b.annotationMode });
        }
      }
      return send(res, 200, { presentation: presentationJson(c) });
    }
    if (rest[0] === "presentation" && rest[1] === "annotations") {
      if (route === "GET presentation/annotations") {
        const assetId = url.searchParams.get("assetId") || "";
        const pageNumber = Number(url.searchParams.get("pageNumber"));
        const asset = c.assets.get(assetId);
        if (!asset || !(pageNumber >= 1 && pageNumber <= asset.pageCount)) return notFound(res, "No such page.");
        return send(res, 200, { annotations: annotationsJson(assetId, pageNumber, annotationsOf(c, assetId, pageNumber)) });
      }
      if (route === "POST presentation/annotations/presence") {
        emit(room, "tesmo.meet.presentation-presence.v1", { ...b, participantId: me.participantId, participantName: me.displayName });
        return send(res, 200, { ok: true });
      }
      const action = rest.length === 2 ? "batch" : rest[2];
      if (req.method !== "POST" || rest.length > 3 || !["batch", "undo", "redo", "clear"].includes(action)) return notFound(res, "No such operation.");
      const assetId = String(b.assetId || "");
      const pageNumber = b.pageNumber;
      if (pres.status !== "active" || pres.assetId !== assetId) return fail(res, 409, "NOT_PRESENTING", "That file is not being presented.");
      if (!Number.isInteger(pageNumber) || pageNumber < 1 || pageNumber > pres.pageCount) return invalid(res, "No such page.");
      if (pres.annotationMode === "presenter" && pres.presenterId !== me.participantId && !moderator) {
        return forbidden(res, "Only the presenter can draw on this file.", "ANNOTATION_LOCKED");
      }
      const board = annotationsOf(c, assetId, pageNumber);
      if ((action === "batch" || action === "clear") && b.expectedVersion !== board.version) {
        return conflict(res, "The annotations changed meanwhile.");
      }
      if (action === "batch") {
        if (!Array.isArray(b.operations) || !b.operations.length || b.operations.length > MAX_OPERATIONS) {
          return invalid(res, `operations must be a list of 1 to ${MAX_OPERATIONS} operations`);
        }
        commit(board, { ops: b.operations, actorId: me.participantId, kind: "operations", clientBatchId: b.clientBatchId });
      } else if (action === "clear") {
        commit(board, { ops: [{ type: "clear" }], actorId: me.participantId, kind: "clear", clientBatchId: b.clientBatchId });
      } else if (!undoRedo(board, me.participantId, action, b.clientBatchId)) {
        return fail(res, 409, action === "undo" ? "NOTHING_TO_UNDO" : "NOTHING_TO_REDO", `Nothing to ${action}.`);
      }
      emit(room, "tesmo.meet.presentation.v1", { annotations: { assetId, pageNumber, version: board.version } });
      return send(res, 200, { annotations: annotationsJson(assetId, pageNumber, board) });
    }

    // --- recording and transcription ------------------------------------------------------------
    if (route === "GET capture") return send(res, 200, { state: captureJson(c) });
    if (route === "POST capture/acknowledge") {
      c.acknowledged.add(me.participantId);
      return send(res, 200, { acknowledged: true });
    }
    if (req.method === "POST" && (rest[0] === "recording" || rest[0] === "transcription") && rest.length === 2 &&
        (rest[1] === "start" || rest[1] === "stop")) {
      if (caller.kind !== "member" || me.role !== "host") return forbidden(res, "Only the host can record or transcribe.");
      if (b.expectedVersion !== c.capture.version) return conflict(res, "The recording state changed meanwhile.");
      const recording = rest[0] === "recording";
      const status = recording ? c.capture.recordingStatus : c.capture.transcriptionStatus;
      const active = ["starting", "active", "stopping"].includes(status);
      if (rest[1] === "start" && active) return fail(res, 409, "ALREADY_ACTIVE", "It is already running.");
      if (rest[1] === "stop" && !active) return fail(res, 409, "NOT_ACTIVE", "It is not running.");
      if (recording && rest[1] === "start") {
        changeCapture(room, c, { recordingId: nextId("rec"), recordingStatus: "active" }, true);
      } else if (recording) {
        room.recordings.push({ id: c.capture.recordingId, status: "ready", fileName: `${room.title || "Meeting"}.mp4`, bytes: 32 });
        changeCapture(room, c, { recordingStatus: "idle" }, false);
      } else if (rest[1] === "start") {
        const language = b.language === undefined ? "auto" : b.language;
        if (!LANGUAGES.includes(language)) return invalid(res, "Unknown language.");
        changeCapture(room, c, { transcriptionStatus: "active", transcriptionLanguage: language }, true);
        room.hasTranscript = true;
      } else {
        changeCapture(room, c, { transcriptionStatus: "idle" }, false);
      }
      return send(res, 200, { state: captureJson(c) });
    }

    // --- hands and reactions --------------------------------------------------------------------
    if (route === "GET interactions") {
      const hands = [...c.hands.values()].sort((x, y) => x.sequence - y.sequence);
      return send(res, 200, { hands, serverTime: iso(Date.now()) });
    }
    if (route === "POST hand") {
      if (typeof b.raised !== "boolean") return invalid(res, "raised must be true or false");
      let target = me;
      if (b.participantId !== undefined && b.participantId !== me.participantId) {
        if (!moderator || b.raised) return forbidden(res, "Only the host and co-hosts can lower other hands.");
        target = room.participants.get(String(b.participantId));
        if (!target || !target.present) return notFound(res, "That participant is not in the meeting.");
      }
      const had = c.hands.has(target.participantId);
      const changed = had !== b.raised;
      if (changed && b.raised) {
        c.handSequence += 1;
        c.hands.set(target.participantId, {
          participantId: target.participantId, displayName: target.displayName, sequence: c.handSequence, raisedAt: iso(Date.now()),
        });
        emit(room, "tesmo.meet.interaction.v1", { kind: "hand", raised: true, ...c.hands.get(target.participantId) });
      } else if (changed) {
        c.hands.delete(target.participantId);
        emit(room, "tesmo.meet.interaction.v1", { kind: "hand", raised: false, participantId: target.participantId, displayName: target.displayName });
      }
      return send(res, 200, { raised: b.raised, changed });
    }
    if (route === "POST reaction") {
      if (!REACTIONS.includes(b.reaction)) return invalid(res, "Unknown reaction.");
      const now = Date.now();
      const times = (c.reactions.get(me.participantId) || []).filter((t) => now - t < 3000);
      if (times.length >= settings.reactionLimit) return fail(res, 429, "rate_limited", "Too many reactions. Try again in a moment.");
      times.push(now);
      c.reactions.set(me.participantId, times);
      emit(room, "tesmo.meet.interaction.v1", { kind: "reaction", reaction: b.reaction, participantId: me.participantId, displayName: me.displayName });
      return send(res, 200, { ok: true });
    }
    return notFound(res, "No such operation.");
  }

  // GET /meet/files/{id}?sig=...: the bytes of an uploaded file.
  function handleFile(req, res, url, rooms, segments) {
    if (req.method !== "GET" || segments.length !== 1) return notFound(res);
    const sig = crypto.createHmac("sha256", "tesmo-sim-files").update(segments[0]).digest("hex");
    if (url.searchParams.get("sig") !== sig) return forbidden(res, "This link is not valid.");
    for (const room of rooms.values()) {
      const attachment = room.collab && room.collab.attachments.get(segments[0]);
      if (!attachment) continue;
      const bytes = attachment.data || Buffer.alloc(Math.min(attachment.bytes, 4096), 0x20);
      res.writeHead(200, {
        "Content-Type": attachment.mime,
        "Content-Disposition": `${url.searchParams.get("disposition") === "inline" ? "inline" : "attachment"}; filename="${attachment.name.replace(/"/g, "")}"`,
      });
      return res.end(bytes);
    }
    return notFound(res);
  }

  function controlRoutes(roomOf) {
    const withRoom = (res, body, fn) => {
      const room = roomOf(String((body || {}).meetingId || ""));
      if (!room) return send(res, 404, { error: "no such room" });
      return fn(room, collabOf(room), body || {});
    };
    return {
      // {meetingId, after?}: {packets}, the data packets the room has carried, oldest first; a packet
      // meant for some participants only names their identities in `to`.
      "POST /__sim/meet/packets": (req, res, body) => withRoom(res, body, (room, c, b) => {
        const after = Number(b.after || 0);
        send(res, 200, { packets: c.packets.filter((p) => p.seq > after) });
      }),
      // {meetingId}: {participants}, who acknowledged the room's capture notice.
      "POST /__sim/meet/capture-acknowledged": (req, res, body) => withRoom(res, body, (room, c) => {
        send(res, 200, { participants: [...c.acknowledged] });
      }),
      // {limit}: how many reactions one participant may send within 3 s.
      "POST /__sim/meet/reaction-limit": (req, res, body) => {
        const limit = Number((body || {}).limit);
        if (!Number.isInteger(limit) || limit < 1) return send(res, 400, { error: "limit must be a whole number above 0" });
        settings.reactionLimit = limit;
        send(res, 200, { reactionLimit: limit });
      },
      // {mode: "reads" | "never" | "fail", reads?, pageCount?, picture?: {width, height},
      // pictureBytes?, hideLength?}: how conversions of new files go (and the size of their page
      // pictures, in pixels and, padded, in bytes, with or without a length in the answer's head).
      "POST /__sim/meet/conversion": (req, res, body) => {
        const b = body || {};
        let picture = null;
        if (b.picture !== undefined && b.picture !== null) {
          const w = Number(b.picture.width);
          const h = Number(b.picture.height);
          if (!Number.isInteger(w) || !Number.isInteger(h) || w < 1 || h < 1 || w > 8192 || h > 8192) {
            return send(res, 400, { error: "picture must be {width, height} of 1 to 8192 pixels" });
          }
          picture = { width: w, height: h };
        }
        const pictureBytes = Number(b.pictureBytes || 0);
        if (!Number.isInteger(pictureBytes) || pictureBytes < 0 || pictureBytes > 2 ** 31) {
          return send(res, 400, { error: "pictureBytes must be a whole number of bytes up to 2 GiB" });
        }
        settings.conversion = {
          mode: b.mode || "reads", reads: Number(b.reads === undefined ? 2 : b.reads), pageCount: Number(b.pageCount || 3), picture,
          pictureBytes, hideLength: b.hideLength === true,
        };
        send(res, 200, { ok: true });
      },
      // {meetingId, participantId, name, mime?, bytes?}: a file uploaded by that participant.
      "POST /__sim/meet/attachment": (req, res, body) => withRoom(res, body, (room, c, b) => {
        const p = room.participants.get(String(b.participantId || "")) || null;
        const attachment = newAttachment(room, p, { name: String(b.name || "file.pdf"), mime: b.mime, bytes: Number(b.bytes || 1024) });
        send(res, 200, { attachment: attachmentJson(attachment) });
      }),
      // {meetingId, text, participantId?, participantName?, language?}: the transcriber hears a segment.
      "POST /__sim/meet/transcript-segment": (req, res, body) => withRoom(res, body, (room, c, b) => {
        if (c.capture.transcriptionStatus !== "active") return send(res, 409, { error: "no transcription runs" });
        const segment = {
          segmentId: nextId("seg"), sequence: c.segments.length + 1, participantId: String(b.participantId || ""),
          participantName: b.participantName || "Participant", language: b.language || "en", text: String(b.text || ""),
          startMs: c.segments.length * 1000, endMs: c.segments.length * 1000 + 900,
        };
        c.segments.push(segment);
        emit(room, "tesmo.meet.transcript.v1", { segment });
        send(res, 200, { segment });
      }),
      // {meetingId, messageId, sentAt}: a chat message as if it had been sent at that time (ISO text).
      "POST /__sim/meet/chat-sent-at": (req, res, body) => withRoom(res, body, (room, c, b) => {
        const message = c.chat.messages.get(String(b.messageId || ""));
        const at = Date.parse(String(b.sentAt || ""));
        if (!message || Number.isNaN(at)) return send(res, 400, { error: "messageId of a chat message and sentAt as an ISO time expected" });
        message.sentAt = iso(at);
        send(res, 200, { message });
      }),
      // {base}: file links are answered under this origin (null: as paths on the control plane).
      "POST /__sim/meet/link-base": (req, res, body) => {
        settings.linkBase = (body || {}).base || null;
        send(res, 200, { ok: true });
      },
      // {on}: operations against an older board version are merged when they write other elements.
      "POST /__sim/meet/whiteboard-merge": (req, res, body) => {
        settings.whiteboardMerge = Boolean((body || {}).on);
        send(res, 200, { ok: true });
      },
      // {limit}: how many whiteboard batches snapshots keep.
      "POST /__sim/meet/whiteboard-history": (req, res, body) => {
        settings.historyLimit = Number((body || {}).limit || 200);
        send(res, 200, { ok: true });
      },
    };
  }

  return { handle, handleFile, controlRoutes, reset: resetSettings, emit };
}

module.exports = { createCollabSide, applyOperation };
