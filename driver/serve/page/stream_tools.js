// The stream tools of the datasheet: the stream's history and the undo of
// its last edit; new (this stream as the template), copy and rename; several
// streams side by side; export as CSV; a block of cells pasted from a
// spreadsheet; where each value came from, on hover or focus. Built into the
// datasheet page after its own script, whose names (current, api, follow,
// render, notice, ...) it uses.
"use strict";

(() => {
  const style = document.createElement("style");
  style.nonce = document.currentScript.nonce;
  style.textContent = `
#stream-tools { display: flex; flex-wrap: wrap; gap: 6px 10px; align-items: center; margin: 0 0 8px; font-size: 13px; }
#stream-tools button, .tools-panel button { font: inherit; padding: 2px 10px; }
.tools-panel input[type="text"] { font: inherit; width: 14em; }
.tools-panel { border: 1px solid var(--line); border-radius: 6px; padding: 8px 10px; margin: 0 0 10px; background: #fff; }
.tools-panel h3 { font-size: 14px; margin: 0 0 6px; display: flex; gap: 10px; align-items: baseline; }
.tools-panel h3 button { margin-left: auto; }
#history-list { margin: 0; padding-left: 18px; font-size: 12px; max-height: 16em; overflow-y: auto; }
#history-list .slots { color: var(--other); }
#compare-table { width: auto; min-width: 50%; }
#compare-table td, #compare-table th { font-size: 13px; white-space: nowrap; }
#compare-table td.number { text-align: right; font-variant-numeric: tabular-nums; }
#compare-table .m-user { color: var(--user); } #compare-table .m-computed { color: var(--computed); }
#compare-table .m-cleared { color: var(--cleared); } #compare-table .m-defaulted { color: var(--defaulted); }
#compare-pick { display: flex; flex-wrap: wrap; gap: 4px 14px; margin: 0 0 6px; font-size: 13px; }
#csv-text { font: 12px/1.4 ui-monospace, monospace; white-space: pre; overflow-x: auto; max-height: 14em; background: var(--soft); padding: 6px; margin: 6px 0 0; }
#provenance { position: fixed; z-index: 5; max-width: 440px; padding: 6px 9px; border-radius: 5px; background: #1f2328; color: #fff;
              font-size: 12px; line-height: 1.45; white-space: pre-wrap; overflow-wrap: anywhere; pointer-events: none; box-shadow: 0 2px 8px rgba(0,0,0,.25); }
`;
  document.head.append(style);
})();

const ORIGIN_SAID = {"page": "in the page", "command line": "on the command line", "API": "through the API"};

// Runs op as the page's own edit: after the edits under way, with the change
// feed leaving the save it makes to the page.
function asPageEdit(op) {
  const run = async () => {
    busy = true;
    try { await op(); } finally {
      busy = false;
      const waiting = idleWaiters;
      idleWaiters = [];
      waiting.forEach((done) => done());
    }
  };
  const done = queue.then(run);
  queue = done.catch(() => {});
  return done;
}

const streamPath = (file) => "/api/streams/" + encodeURIComponent(file);

function when(time) { return String(time || "").replace("T", " ").replace(/\.\d+Z$/, " UTC").replace(/Z$/, " UTC"); }

// Shows the stream again after an operation of the tools, marking the slots it changed.
async function showAfter(file, slots) {
  const changed = new Map();
  for (const c of slots || []) changed.set(c.slot || c.name, {kind: "edit", before: c.before, after: c.after});
  hostSaid.delete(file);
  const r = await api("GET", streamPath(file));
  if (r.ok && current && current.file === file) render(r.body, changed);
}

// --- the tool bar ---

function setUpTools() {
  const bar = $("stream-tools");
  const button = (label, action) => {
    const b = el("button", {type: "button", textContent: label});
    b.addEventListener("click", action);
    return b;
  };
  const name = el("input", {type: "text", id: "new-name", spellcheck: false, placeholder: "new-stream.json"});
  name.setAttribute("aria-label", "Name of the new stream file");
  // The tool bar is one stop of the Tab key, as the grid is; the arrow keys move along it.
  const tools = [
    button("Undo last edit", undoLast),
    button("History", () => toggleHistory()),
    button("Export CSV", () => exportCsv([current.file])),
    button("Side by side", () => openCompare()),
    button("New, copy, rename", () => { $("streams-panel").hidden = false; name.focus(); })];
  tools.forEach((b, i) => {
    b.tabIndex = i === 0 ? 0 : -1;
    b.addEventListener("focus", () => tools.forEach((o) => { o.tabIndex = o === b ? 0 : -1; }));
  });
  bar.addEventListener("keydown", (e) => {
    const i = tools.indexOf(document.activeElement);
    if (i < 0) return;
    const to = {ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tools.length - 1}[e.key];
    if (to === undefined) return;
    e.preventDefault();
    tools[(to + tools.length) % tools.length].focus();
  });
  bar.replaceChildren(...tools);
  bar.hidden = false;
  const panel = (id, title, children) => {
    const close = button("Close", () => { $(id).hidden = true; });
    close.setAttribute("aria-label", "Close " + title);
    const p = el("section", {id, className: "tools-panel", hidden: true}, [el("h3", {}, [el("span", {textContent: title}), close]), ...children]);
    p.setAttribute("aria-label", title);
    return p;
  };
  const csvTitle = el("span", {id: "csv-title"});
  bar.after(
    panel("streams-panel", "New, copy, rename", [el("p", {}, [
      el("label", {}, ["New file ", name]), " ",
      button("New from this", () => makeStream("new")), " ",
      button("Copy", () => makeStream("copy")), " ",
      button("Rename", () => makeStream("rename"))]),
      el("p", {className: "hint", textContent: "New: this stream as the template, every value cleared.  Copy: this stream as it is, with a history of its own.  Rename: the history moves along.  None of them overwrites a file."})]),
    panel("history-panel", "History of edits (newest first)", [el("ol", {id: "history-list", reversed: true})]),
    panel("compare-panel", "Side by side (read-only; a column's name opens its sheet)", [
      el("div", {id: "compare-pick"}),
      el("table", {id: "compare-table"}),
      el("p", {}, [button("Export this table as CSV", () => exportCsv(comparedFiles()))])]),
    panel("csv-panel", "Exported CSV", [el("p", {}, [csvTitle, " \u2014 ", el("a", {id: "csv-download"})]), el("pre", {id: "csv-text"})]));
  const tip = el("div", {id: "provenance", hidden: true});
  tip.setAttribute("role", "tooltip");
  document.body.append(tip);
  $("slots").addEventListener("paste", onPaste);
  for (const kind of ["mouseover", "focusin"]) $("slots").addEventListener(kind, onValueEnter);
  for (const kind of ["mouseout", "focusout"]) $("slots").addEventListener(kind, onValueLeave);
  // Escape dismisses the tooltip (and, in the grid, puts the cell back).
  document.addEventListener("keydown", (e) => { if (e.key === "Escape") $("provenance").hidden = true; });
}

// Called by the datasheet each time it shows a stream.
function streamShown(view) {
  if (!$("stream-tools").hidden && !$("history-panel").hidden) showHistory(view.file);
}

// --- history and undo ---

function toggleHistory() {
  const panel = $("history-panel");
  panel.hidden = !panel.hidden;
  if (!panel.hidden && current) showHistory(current.file);
}

// What an entry asked for, as "set TEMPERATURE = 30 C".
function askedOf(e) {
  return e.command === "set" ? "set " + inert(e.slot) + " = " + inert(e.value) + (e.units ? " " + inert(e.units) : "")
              : e.command === "convert" ? "convert " + inert(e.slot) + " into " + inert(e.units)
              : e.command === "undo" ? "undo of " + inert(e.undoes)
              : e.command + (e.from ? " from " + inert(e.from) : e.slot ? " " + inert(e.slot) : "");
}

function describeEntry(e) {
  const asked = askedOf(e);
  const hook = e.hook ? ", " + e.hook.name + " returned " + e.hook.result : "";
  const slots = (e.slots || []).map((s) => inert(s.name));
  const count = slots.length + (e.slots_left_out || 0);
  return when(e.time) + " \u2014 " + asked + " " + (ORIGIN_SAID[e.origin] || "by " + e.origin) + " (" + inert(e.user) + ")" + hook +
         "; " + count + (count === 1 ? " slot" : " slots") + (slots.length ? ": " + slots.join(", ") : "") +
         (e.slots_left_out ? " and " + e.slots_left_out + " slots more, left out of the entry" : "");
}

async function showHistory(file) {
  const r = await api("GET", streamPath(file) + "/history");
  const list = $("history-list");
  if (!r.ok) return list.replaceChildren(el("li", {className: "refusal", textContent: inert(r.body.error)}));
  const entries = r.body.history.slice().reverse();
  list.replaceChildren(...entries.map((e) => {
    const li = el("li", {textContent: describeEntry(e)});
    li.dataset.entry = e.id;
    li.dataset.origin = e.origin;
    return li;
  }));
  if (!entries.length) list.replaceChildren(el("li", {textContent: "No edit recorded yet."}));
}

function undoLast() {
  if (!current) return;
  const file = current.file;
  return asPageEdit(async () => {
    notice("Undoing the last edit of " + file + "...", false);
    const result = await follow(file, await api("POST", streamPath(file) + "/undo", {}));
    if (!result.ok) {
      notice(result.r.body.error || "The undo was refused (HTTP " + result.r.status + ").", true);
      if (!$("history-panel").hidden) showHistory(file);
      return;
    }
    const outcome = result.ev.outcome;
    await showAfter(file, outcome.slots);
    const undone = outcome.undone;
    notice("Undid " + (undone ? askedOf(undone) + " (" + (ORIGIN_SAID[undone.origin] || "by " + undone.origin) + ", " + when(undone.time) + ")"
                              : "the last edit") + ": " +
           outcome.slots.length + (outcome.slots.length === 1 ? " slot" : " slots") + " put back.", false);
  });
}

// --- new, copy, rename ---

function makeStream(kind) {
  if (!current) return;
  const to = $("new-name").value.trim();
  if (!to) {
    notice("Type the name of the new stream file first (for example feed-2.json).", true);
    return $("new-name").focus();
  }
  const file = current.file;
  let made = false;
  return asPageEdit(async () => {
    const result = await follow(file, await api("POST", streamPath(file) + "/" + kind, {to}));
    if (!result.ok) return notice(result.r.body.error || "Refused (HTTP " + result.r.status + ").", true);
    made = true;
  }).then(async () => {
    // Opened once the edit is over: opening a stream waits for the edits under way.
    if (!made) return;
    await loadStreams();
    window.history.pushState(null, "", "#" + encodeURIComponent(to));
    await openStream(to, true);
    const did = kind === "new" ? "Made " + to + " from the template " + file + ", every value cleared"
              : kind === "copy" ? "Copied " + file + " into " + to : "Renamed " + file + " to " + to + ", its history with it";
    notice(did + ".", false);
    $("new-name").value = "";
    $("streams-panel").hidden = true;
  });
}

// --- side by side ---

async function openCompare() {
  const panel = $("compare-panel");
  panel.hidden = false;
  const r = await api("GET", "/api/streams");
  if (!r.ok) return notice(r.body.error, true);
  const chosen = new Set([...$("compare-pick").querySelectorAll("input:checked")].map((c) => c.value));
  if (!chosen.size && current) chosen.add(current.file);
  $("compare-pick").replaceChildren(...r.body.streams.map((s) => {
    const box = el("input", {type: "checkbox", value: s.file, checked: chosen.has(s.file) || r.body.streams.length <= 4});
    box.addEventListener("change", showCompare);
    return el("label", {}, [box, " " + inert(s.stream || s.file)]);
  }));
  await showCompare();
  $("compare-panel").scrollIntoView({block: "nearest"});
}

function comparedFiles() { return [...$("compare-pick").querySelectorAll("input:checked")].map((c) => c.value); }

async function showCompare() {
  const files = comparedFiles();
  const views = [];
  for (const file of files) {
    const r = await api("GET", streamPath(file));
    if (r.ok) views.push(r.body);
    else notice(r.body.error, true);
  }
  // Slots as rows, in the order they first come; streams as columns.
  const names = [];
  for (const v of views) for (const s of v.slots) if (!names.includes(s.name)) names.push(s.name);
  const head = el("tr", {}, [el("th", {scope: "col", textContent: "Slot"}), ...views.map((v) => {
    const open = el("button", {type: "button", textContent: inert(v.stream || v.file)});
    open.title = "Open the sheet of " + inert(v.file);
    open.dataset.file = v.file;
    open.addEventListener("click", () => {
      $("compare-panel").hidden = true;
      location.hash = encodeURIComponent(v.file);
    });
    const th = el("th", {scope: "col"}, [open]);
    return th;
  })]);
  const body = names.map((name) => {
    const header = el("th", {scope: "row", textContent: inert(name)});
    return el("tr", {}, [header, ...views.map((v) => {
      const s = v.slots.find((x) => x.name === name);
      if (!s) return el("td", {textContent: ""});
      const stored = inert(s.shown_value);
      const numeric = SLOT_KINDS.slots[name] !== undefined;
      const [cls, marker] = locClass(s.location);
      const td = el("td", {className: (numeric ? "number " : "") + "m-" + cls.slice(4),
                           textContent: (numeric ? engineering(stored) : stored) + (s.units ? " " + inert(s.units) : "")});
      td.title = stored + (s.units ? " " + inert(s.units) : "") + (marker ? " (" + marker + ")" : "");
      return td;
    })]);
  });
  $("compare-table").replaceChildren(el("thead", {}, [head]), el("tbody", {}, body));
}

// --- export ---

async function exportCsv(files) {
  if (!files.length) return notice("Pick at least one stream to export.", true);
  const path = files.length === 1 ? streamPath(files[0]) + "/export" : "/api/export/" + files.map(encodeURIComponent).join("/");
  let res, text;
  try {
    res = await fetch(path, {headers: {"X-Tolvik-Key": KEY}});
    text = await res.text();
  } catch (e) {
    return notice("The server cannot be reached; is tolvik-host serve still running?", true);
  }
  if (!res.ok) {
    let error = "The export was refused (HTTP " + res.status + ").";
    try { error = JSON.parse(text).error || error; } catch (e) { /* not JSON */ }
    return notice(error, true);
  }
  const name = (files.length === 1 ? files[0].replace(/\.json$/, "") : "side-by-side") + ".csv";
  const link = $("csv-download");
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([text], {type: "text/csv"}));
  link.download = name;
  link.textContent = "Download " + name;
  $("csv-text").textContent = text;
  $("csv-title").textContent = "CSV of " + files.map(inert).join(", ");
  $("csv-panel").hidden = false;
  notice("Exported " + files.length + (files.length === 1 ? " stream" : " streams") + " as CSV: download it below, or copy the text.", false);
}

// --- a block pasted from a spreadsheet ---

function onPaste(e) {
  const t = e.target;
  if (!t || t.dataset.stop === undefined || t.dataset.field === "offer" || !current) return;
  const text = (e.clipboardData || window.clipboardData).getData("text/plain");
  // One cell goes into the cell as typed text; a block is one edit per row.
  const block = text.replace(/\r?\n$/, "");
  if (!/[\t\n\r]/.test(block)) return;
  e.preventDefault();
  if (t.dataset.field !== "value")
    return notice("A block of cells goes into a value cell: its first column holds the values, a second one their units.", true);
  const file = current.file;
  const slotName = t.dataset.slot;
  drafts.delete(slotName);
  asPageEdit(async () => {
    notice("Pasting " + block.split(/\r?\n/).length + " rows from " + slotName + " on...", false);
    const result = await follow(file, await api("POST", streamPath(file) + "/paste", {slot: slotName, cells: text, version: current.version}));
    const ev = result.ok ? result.ev : result.r.body;
    const changed = [];
    for (const o of ev.outcomes || []) {
      if (o.edit) changed.push(o.edit);
      for (const c of o.changes || []) changed.push(c);
    }
    await showAfter(file, changed);
    if (ev.error) {
      notice(inert(ev.error), true);
      const stop = ev.slot && cellOf(ev.slot, "value");
      if (stop) focusCell(stop, true);
    } else {
      notice("Pasted " + ev.pasted + (ev.pasted === 1 ? " row" : " rows") + " into " + file + ", one edit per slot.", false);
    }
  });
}

// --- where a value came from ---

let provenance = {key: null, slots: null};

async function provenanceOf(slotName) {
  const key = current.file + "@" + current.version;
  if (provenance.key !== key) {
    const r = await api("GET", streamPath(current.file) + "/provenance");
    if (!r.ok) return null;
    provenance = {key, slots: new Map(r.body.slots.map((s) => [s.slot, s]))};
  }
  return provenance.slots.get(slotName) || null;
}

const listText = (items) => items.length > 1 ? items.slice(0, -1).join(", ") + " and " + items[items.length - 1] : items.join("");
const figureText = (value) => { const [v, u] = String(value).split("\n"); return inert(v) + (u ? " " + inert(u) : ""); };

function provenanceText(p) {
  const e = p.entry;
  const by = e ? " " + (ORIGIN_SAID[e.origin] || "by " + e.origin) + " by " + inert(e.user) + " at " + when(e.time) : "";
  const on = e ? ", on " + askedOf(e) + by : "";
  switch (p.kind) {
    case "entered":
      return e ? "Entered by a person" + by + (e.command === "set" ? "" : " (" + e.command + ")") + "."
               : "Entered by a person (marked 2000); the history does not say when.";
    case "computed":
      return "Computed by " + (p.hook || "a hook") + (p.from ? " from " + listText(p.from.map(inert)) : "") + on + ".";
    case "cleared":
      return "Cleared by " + (p.hook || "a hook") + (p.component ? " when component " + inert(p.component) + " was picked" : "") + on + ".";
    case "defaulted": {
      const lines = ["Defaulted from set \"" + inert(p.set) + "\"" + (p.component ? " (component " + inert(p.component) + ")" : "") +
                     (p.hook ? " by " + p.hook : "") + on + "."];
      if (!p.store_has_set) {
        lines.push("The store no longer has that set.");
      } else {
        if (p.holder) lines.push("Held by: " + inert(p.holder));
        if (p.figure !== undefined) lines.push("The set gives: " + figureText(p.figure));
        if (p.conversion) lines.push("Converted from " + inert(p.conversion.from) + " to " + inert(p.conversion.to));
        if (p.source) lines.push("SOURCE: " + inert(p.source));
        if (p.store_gives_figure === false) lines.push("The store no longer gives this figure.");
      }
      return lines.join("\n");
    }
    default:
      return e ? "Last written" + by + "." : "No marker: as the file holds it, with no edit recorded.";
  }
}

async function onValueEnter(e) {
  const t = e.target;
  if (!t || t.dataset.field !== "value" || !current) return;
  const slotName = t.dataset.slot;
  const p = await provenanceOf(slotName);
  if (!p || !t.isConnected || (document.activeElement !== t && !t.matches(":hover"))) return;
  const tip = $("provenance");
  tip.textContent = provenanceText(p);
  tip.dataset.slot = slotName;
  tip.hidden = false;
  const box = t.getBoundingClientRect();
  tip.style.left = Math.max(4, Math.min(box.left, window.innerWidth - tip.offsetWidth - 4)) + "px";
  tip.style.top = (box.bottom + 4 + tip.offsetHeight > window.innerHeight ? box.top - tip.offsetHeight - 4 : box.bottom + 4) + "px";
  const described = (t.getAttribute("aria-describedby") || "").split(" ").filter((id) => id && id !== "provenance");
  t.setAttribute("aria-describedby", [...described, "provenance"].join(" "));
}

function onValueLeave(e) {
  const t = e.target;
  if (!t || t.dataset.field !== "value") return;
  // Kept while the cell still has the focus or the pointer.
  setTimeout(() => {
    if (t.isConnected && (document.activeElement === t || t.matches(":hover"))) return;
    const tip = $("provenance");
    if (tip.dataset.slot === t.dataset.slot) tip.hidden = true;
  }, 0);
}

setUpTools();
