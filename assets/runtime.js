// The page runtime of the Varnell terminal.
//
// Everything the operator sees is built in C++. This module only
//   - morphs #root to the HTML of each render and runs the render's effects,
//   - reports user events (click, input, change, submit, Escape) and every key press,
//   - reports errors and visibility changes,
// over one script-message bridge. It never talks to the network.
//
// Messages to C++ (window.webkit.messageHandlers.varnell.postMessage):
//   {t:"ready"} {t:"rendered",seq} {t:"event",seq,kind,action,key,value}
//   {t:"key",key,code,timeStamp,editable,ctrl,alt,shift,meta,repeat}
//   {t:"error",kind,message,stack} {t:"visibility",hidden}
// Messages from C++ (window.varnellRuntime.receive):
//   {t:"render",seq,parts:[{id,html}],doc:{lang,theme,fontScale},effects:[{kind,target}]}
//
// A render carries only the parts of the page that changed. Each part is one island of the page
// (id "" is the whole of #root) written with the islands inside it as empty slots,
// <tag id="…" data-slot></tag>: a slot stands for what the page already holds under that id.

import morphdom from '{{asset:/assets/morphdom.js}}';

function post(message) {
  try {
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.varnell) handlers.varnell.postMessage(message);
  } catch (_) {
    // No shell around the page (opened on its own): nothing to report to.
  }
}

function reportError(kind, message, stack) {
  post({ t: 'error', kind, message: String(message || ''), stack: String(stack || '') });
}

// --- fields -------------------------------------------------------------------------------------

const TEXT_INPUT_TYPES = new Set([
  '', 'text', 'search', 'email', 'url', 'tel', 'password', 'number',
  'date', 'time', 'datetime-local', 'month', 'week',
]);

function isTextInput(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.tagName === 'TEXTAREA') return true;
  if (el.tagName !== 'INPUT') return false;
  return TEXT_INPUT_TYPES.has((el.getAttribute('type') || '').toLowerCase());
}

function isEditable(el) {
  if (!el || el.nodeType !== 1) return false;
  return isTextInput(el) || el.tagName === 'SELECT' || el.isContentEditable === true;
}

function fieldValue(el) {
  if (el.tagName === 'INPUT') {
    const type = (el.getAttribute('type') || '').toLowerCase();
    if (type === 'checkbox' || type === 'radio') return el.checked ? 'true' : 'false';
  }
  return el.value === undefined || el.value === null ? '' : String(el.value);
}

function readSelection(el) {
  try {
    return { start: el.selectionStart, end: el.selectionEnd, direction: el.selectionDirection };
  } catch (_) {
    return null;  // number and date inputs have no selection
  }
}

function writeSelection(el, sel) {
  if (!sel || sel.start === null || sel.start === undefined) return;
  try {
    el.setSelectionRange(sel.start, sel.end, sel.direction || 'none');
  } catch (_) {
    // not a field with a selection
  }
}

function caretToEnd(el) {
  if (!isTextInput(el)) return;
  const n = String(el.value || '').length;
  writeSelection(el, { start: n, end: n, direction: 'none' });
}

// --- rendering ----------------------------------------------------------------------------------

// A slot stands for an island the page already shows (a column, one row of a long list): the
// element on the page stays as it is. Should the page not hold it (it was changed behind the
// interface's back), everything is asked for again.
let lostIsland = false;
// The elements the slots of the current render stand for, found before anything was patched (a
// row that moves from one list to another may have left the page by the time its slot is met).
let keptById = new Map();

const morphOptions = {
  onBeforeNodeAdded(node) {
    if (node.nodeType === 1 && node.hasAttribute('data-slot')) {
      const kept = keptById.get(node.id);
      if (kept && kept !== node) return kept;
      lostIsland = true;
    }
    return node;
  },
  onBeforeElUpdated(fromEl, toEl) {
    if (toEl.hasAttribute('data-slot')) return fromEl.id === toEl.id ? false : (lostIsland = true);
    const rev = toEl.getAttribute('data-rev');
    if (fromEl.hasAttribute('data-secret') && rev !== null && fromEl.getAttribute('data-rev') !== rev) {
      // A new revision of a secret field empties it; the terminal never sends its value.
      fromEl.value = '';
    } else if (fromEl.hasAttribute('data-secret')) {
      toEl.value = fromEl.value;
    } else if (fromEl === document.activeElement && isTextInput(fromEl)) {
      // What the operator typed stays, unless the render pushes a new revision of the value.
      if (fromEl.getAttribute('data-rev') === rev) {
        const typed = fromEl.value;
        if (toEl.hasAttribute('value') && fromEl.tagName === 'INPUT') toEl.setAttribute('value', typed);
        toEl.value = typed;
      }
    }
    if (fromEl.tagName === 'DETAILS') {
      // An open or closed section stays as the operator left it.
      if (fromEl.open) toEl.setAttribute('open', '');
      else toEl.removeAttribute('open');
    }
    return true;
  },
};

// Only what changed is touched: any change to the root element's attributes or style makes the
// engine restyle, and here repaint, the whole page.
function applyDocument(doc) {
  if (!doc || typeof doc !== 'object') return;
  const html = document.documentElement;
  if (typeof doc.lang === 'string' && doc.lang && html.getAttribute('lang') !== doc.lang) {
    html.setAttribute('lang', doc.lang);
  }
  if ((doc.theme === 'light' || doc.theme === 'dark') && html.getAttribute('data-theme') !== doc.theme) {
    html.setAttribute('data-theme', doc.theme);
  }
  const scale = Number(doc.fontScale);
  const size = Number.isFinite(scale) && scale > 0 && scale !== 100 ? `${scale}%` : '';
  if (html.style.fontSize !== size) {
    if (size) html.style.fontSize = size;
    else html.style.removeProperty('font-size');
  }
  if (!size && html.hasAttribute('style') && !html.getAttribute('style')) html.removeAttribute('style');
}

// Lists whose rows are kept (the live feed, the cars inside) change mostly at the top: new rows
// come first, the oldest go at the end. Left to itself the morph would meet a new first row,
// find no match for it among the rows on the page, and take every row off and put it back after
// it — the whole list laid out again on every render. So before the morph the rows on the page
// are put in the new order, and a new row gets an empty element of its own in its place, which
// the morph then fills in. Rows the new render no longer holds stay for the morph to remove.
function alignKeptLists(next) {
  const lists = new Set();
  for (const kept of next.querySelectorAll('[data-slot][id]')) lists.add(kept.parentElement);
  for (const list of lists) {
    let live = null;
    for (const child of list.children) {
      const el = child.hasAttribute('data-slot') && child.id ? document.getElementById(child.id) : null;
      if (el) { live = el.parentElement; break; }
    }
    if (!live) continue;
    let cursor = live.firstElementChild;
    for (const child of list.children) {
      if (!child.id) {
        // An element without an id stands for the one at the same place on the page.
        if (cursor && !cursor.id) cursor = cursor.nextElementSibling;
        continue;
      }
      let el = document.getElementById(child.id);
      if (el && el.parentElement !== live) continue;  // elsewhere on the page: the morph decides
      if (!el) {
        if (child.hasAttribute('data-slot')) continue;  // lost: the morph asks for everything again
        el = document.createElement(child.tagName);
        el.id = child.id;
      }
      if (el === cursor) cursor = cursor.nextElementSibling;
      else live.insertBefore(el, cursor);
    }
  }
}

function parsePart(html) {
  const template = document.createElement('template');
  template.innerHTML = typeof html === 'string' ? html : '';
  return template.content;
}

// Patches the page with the parts of one render.
function applyParts(root, parts) {
  const focused = document.activeElement;
  const selection = isTextInput(focused) ? readSelection(focused) : null;
  lostIsland = false;
  keptById = new Map();

  // Each part as an element: the root's content in a box of its own, an island as itself.
  const fragments = new Map();
  for (const part of Array.isArray(parts) ? parts : []) {
    if (!part || typeof part !== 'object') continue;
    const id = typeof part.id === 'string' ? part.id : '';
    const content = parsePart(part.html);
    let el;
    if (id === '') {
      el = document.createElement('div');
      el.appendChild(content);
    } else {
      el = content.firstElementChild;
      if (!el || el.id !== id) continue;
    }
    fragments.set(id, el);
  }
  // A part inside another part of the same render goes into its slot there.
  const nested = new Set();
  for (const [id, el] of fragments) {
    for (const slot of el.querySelectorAll('[data-slot][id]')) {
      const inner = fragments.get(slot.id);
      if (inner && slot.id !== id && !nested.has(slot.id)) {
        slot.replaceWith(inner);
        nested.add(slot.id);
      }
    }
  }
  for (const [id, el] of fragments) {
    if (nested.has(id)) continue;
    for (const slot of el.querySelectorAll('[data-slot][id]')) {
      const kept = document.getElementById(slot.id);
      if (kept) keptById.set(slot.id, kept);
    }
  }
  const patched = [];
  for (const [id, el] of fragments) {
    if (nested.has(id)) continue;
    const target = id === '' ? root : document.getElementById(id);
    if (!target) {
      lostIsland = true;
      continue;
    }
    patched.push(target);
    try {
      alignKeptLists(id === '' ? el : el.parentNode || el);
    } catch (e) {
      // Only an aid to the morph, which gets the page right on its own.
      reportError('window_error', e && e.message, e && e.stack);
    }
    morphdom(target, el, id === '' ? { ...morphOptions, childrenOnly: true } : morphOptions);
  }
  // Only the patched parts are looked through: the rest of the page did not change.
  for (const target of patched) {
    if (!target.isConnected) continue;
    // A slot inside a part new to the page, for an island that lived elsewhere on it: the island
    // moves into its place. A slot left after that stands for nothing.
    for (const slot of target.querySelectorAll('[data-slot]')) {
      const kept = keptById.get(slot.id);
      if (kept && kept !== slot && !kept.contains(slot)) slot.replaceWith(kept);
      else lostIsland = true;
    }
    // A select's value attribute names the chosen option (the parser ignores it on select).
    for (const select of target.querySelectorAll('select[value]')) {
      const wanted = select.getAttribute('value');
      if (select.value !== wanted) select.value = wanted;
    }
  }
  keptById = new Map();
  // A focused element that the morph moved loses focus; give it back.
  if (focused && focused !== document.body && focused !== document.activeElement &&
      document.contains(focused) && !focused.disabled) {
    focused.focus({ preventScroll: true });
    if (selection) writeSelection(focused, selection);
  }
}

// --- effects ------------------------------------------------------------------------------------

let dialogOpener = null;

const FOCUSABLE = [
  'a[href]', 'area[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])', 'textarea:not([disabled])', 'iframe', 'summary',
  '[contenteditable=""]', '[contenteditable="true"]', '[tabindex]:not([tabindex="-1"])',
].join(',');

function isShown(el) {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function focusablesIn(container) {
  return Array.from(container.querySelectorAll(FOCUSABLE)).filter(
    (el) => !el.closest('fieldset[disabled]') && el.getAttribute('aria-disabled') !== 'true' && isShown(el));
}

function focusBox(el) {
  if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
  el.focus();
}

function byId(target) {
  return typeof target === 'string' && target ? document.getElementById(target) : null;
}

// While a dialog is open the keys belong to it: a view behind it (the sign-in's name field, the
// booth's ticket field) does not take the focus away from the dialog.
function behindOpenDialog(el) {
  const overlays = document.querySelectorAll('.modal-overlay');
  const top = overlays[overlays.length - 1];
  return !!top && !top.contains(el);
}

const effects = {
  focus(el) {
    if (!el || behindOpenDialog(el)) return;
    el.focus();
    caretToEnd(el);
  },
  select(el) {
    if (!el || behindOpenDialog(el)) return;
    el.focus();
    if (typeof el.select === 'function') el.select();
  },
  dialogOpen(el) {
    if (!el) return;
    const active = document.activeElement;
    // A dialog opened from another dialog keeps the first opener.
    if (!(active && el.contains(active))) dialogOpener = active && active !== document.body ? active : null;
    if (el.contains(document.activeElement) && document.activeElement !== el) return;
    const first = focusablesIn(el)[0];
    if (first) {
      first.focus();
      caretToEnd(first);
    } else {
      focusBox(el);
    }
  },
  dialogClose() {
    const opener = dialogOpener;
    dialogOpener = null;
    if (opener && document.contains(opener) && !opener.disabled) opener.focus();
  },
  scrollTop(el) {
    if (el) el.scrollTop = 0;
  },
  scrollIntoView(el) {
    if (el) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  },
  reload() {
    window.location.reload();
  },
};

function runEffects(list) {
  if (!Array.isArray(list)) return;
  for (const effect of list) {
    if (!effect || typeof effect !== 'object') continue;
    const run = Object.prototype.hasOwnProperty.call(effects, effect.kind) ? effects[effect.kind] : null;
    if (!run) continue;
    try {
      run(byId(effect.target));
    } catch (e) {
      reportError('window_error', `effect ${effect.kind}: ${e && e.message}`, e && e.stack);
    }
  }
}

// What patching has cost so far, for the benchmarks: renders patched and the time spent in the
// script doing it (the engine's own style, layout and paint come after and are not counted).
const stats = { renders: 0, patchMs: 0, parts: 0 };

function render(msg) {
  const seq = msg.seq;
  const began = performance.now();
  const root = document.getElementById('root');
  if (!root) {
    reportError('window_error', 'root element not found', '');
    post({ t: 'rendered', seq });
    return;
  }
  try {
    applyParts(root, msg.parts);
    applyDocument(msg.doc);
  } catch (e) {
    reportError('window_error', e && e.message, e && e.stack);
  }
  runEffects(msg.effects);
  watchVisible(root);
  stats.renders += 1;
  stats.parts += Array.isArray(msg.parts) ? msg.parts.length : 0;
  stats.patchMs += performance.now() - began;
  post({ t: 'rendered', seq });
  // A kept part the page did not hold: start over with a whole render.
  if (lostIsland) post({ t: 'ready' });
}

// Elements that ask to hear when they come near the visible part of their scrolling box (the end
// of a long list that shows more). Each is watched again whenever its key changes, so an end
// still in view after the list grew asks once more.
const visibleKeys = new WeakMap();
const visibleObserver = typeof IntersectionObserver === 'function'
  ? new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const el = entry.target;
      if (!entry.isIntersecting || !document.contains(el) || isDisabled(el)) continue;
      const action = el.getAttribute('data-on-visible');
      if (action) sendEvent('visible', el, action, '');
    }
  }, { rootMargin: '600px 0px' })
  : null;

function watchVisible(root) {
  if (!visibleObserver) return;
  for (const el of root.querySelectorAll('[data-on-visible]')) {
    const key = `${el.getAttribute('data-on-visible')}\u0000${el.getAttribute('data-key') || ''}`;
    if (visibleKeys.get(el) === key) continue;
    if (visibleKeys.has(el)) visibleObserver.unobserve(el);
    visibleKeys.set(el, key);
    visibleObserver.observe(el);
  }
}

function receive(msg) {
  if (!msg || typeof msg !== 'object') return;
  if (msg.t === 'render') render(msg);
}

// --- events -------------------------------------------------------------------------------------

let eventSeq = 0;

function sendEvent(kind, el, action, value) {
  eventSeq += 1;
  post({
    t: 'event',
    seq: eventSeq,
    kind,
    action,
    key: el.getAttribute('data-key') || '',
    value: value === undefined ? '' : value,
  });
}

function isDisabled(el) {
  if (el.hasAttribute('disabled')) return true;
  if (el.getAttribute('aria-disabled') === 'true') return true;
  const fieldset = el.closest('fieldset[disabled]');
  return fieldset !== null && fieldset !== el;
}

function elementOf(target) {
  if (!target) return null;
  return target.nodeType === 1 ? target : target.parentElement;
}

function clickTarget(start) {
  for (let el = elementOf(start); el && el !== document.documentElement; el = el.parentElement) {
    if (el.hasAttribute('data-on-click')) return el;
    if (el.hasAttribute('data-click-stop')) return null;
  }
  return null;
}

document.addEventListener('click', (e) => {
  const el = clickTarget(e.target);
  if (!el) return;
  // A bound link never navigates; a bound button that is not the form's submit button never
  // submits its form.
  if (el.tagName === 'A') e.preventDefault();
  if (el.tagName === 'BUTTON' && (el.getAttribute('type') || '').toLowerCase() !== 'submit') e.preventDefault();
  if (isDisabled(el)) return;
  sendEvent('click', el, el.getAttribute('data-on-click'), '');
});

document.addEventListener('input', (e) => {
  const field = elementOf(e.target);
  const el = field && field.closest('[data-on-input]');
  if (!el || isDisabled(el)) return;
  sendEvent('input', el, el.getAttribute('data-on-input'), fieldValue(field));
});

document.addEventListener('change', (e) => {
  const field = elementOf(e.target);
  const el = field && field.closest('[data-on-change]');
  if (!el || isDisabled(el)) return;
  sendEvent('change', el, el.getAttribute('data-on-change'), fieldValue(field));
});

document.addEventListener('submit', (e) => {
  e.preventDefault();
  const form = elementOf(e.target);
  if (!form || !form.hasAttribute('data-on-submit')) return;
  sendEvent('submit', form, form.getAttribute('data-on-submit'), '');
});

// --- keys ---------------------------------------------------------------------------------------

function escapeTarget() {
  const active = document.activeElement;
  if (active && active !== document.body) {
    const inner = active.closest('[data-on-escape]');
    if (inner) return inner;
  }
  const all = document.querySelectorAll('[data-on-escape]');
  return all.length ? all[all.length - 1] : null;
}

function innermostModal() {
  const active = document.activeElement;
  const around = active && active.closest ? active.closest('[aria-modal="true"]') : null;
  if (around) return around;
  const all = document.querySelectorAll('[aria-modal="true"]');
  return all.length ? all[all.length - 1] : null;
}

function trapTab(e) {
  const modal = innermostModal();
  if (!modal) return;
  const items = focusablesIn(modal);
  const active = document.activeElement;
  if (items.length === 0) {
    e.preventDefault();
    focusBox(modal);
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const inside = modal.contains(active);
  if (!inside) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  } else if (e.shiftKey && (active === first || active === modal)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && active === last) {
    e.preventDefault();
    first.focus();
  }
}

// A keyboard-wedge scanner types the ticket number and presses Enter, a few milliseconds a key;
// the booth's scan listener (in C++) reads it from the key reports. When a button has the focus,
// that Enter would also press the button, and the answer from C++ comes too late to stop it. So
// the runtime itself suppresses the default of an Enter that ends a burst of characters typed
// outside a field, each less than SCAN_GAP_MS after the one before. A person's Enter (slower)
// and every key in a field keep their normal effect; the key report is sent either way.
const SCAN_GAP_MS = 50;
let previousKeyAt = null;  // time stamp of the previous key press outside a field
let burstCharacters = 0;   // characters of the current fast burst

function endsScannerBurst(e, editable) {
  if (editable) {
    previousKeyAt = null;
    burstCharacters = 0;
    return false;
  }
  const fast = previousKeyAt !== null && e.timeStamp - previousKeyAt < SCAN_GAP_MS;
  previousKeyAt = e.timeStamp;
  if (e.key === 'Enter') {
    const scanned = fast && burstCharacters > 0;
    burstCharacters = 0;
    return scanned;
  }
  burstCharacters = (fast ? burstCharacters : 0) + (e.key.length === 1 ? 1 : 0);
  return false;
}

window.addEventListener('keydown', (e) => {
  const editable = isEditable(document.activeElement);
  if (endsScannerBurst(e, editable)) e.preventDefault();
  post({
    t: 'key',
    key: e.key,
    code: e.code,
    timeStamp: e.timeStamp,
    editable,
    ctrl: e.ctrlKey,
    alt: e.altKey,
    shift: e.shiftKey,
    meta: e.metaKey,
    repeat: e.repeat,
  });
  if (e.key === 'Escape') {
    const el = escapeTarget();
    if (el && !isDisabled(el)) sendEvent('escape', el, el.getAttribute('data-on-escape'), '');
  } else if (e.key === 'Tab' || e.code === 'Tab') {
    // With Shift held some keyboard layouts report the key as ISO_Left_Tab ("Unidentified").
    trapTab(e);
  }
}, true);

// --- window -------------------------------------------------------------------------------------

window.addEventListener('contextmenu', (e) => e.preventDefault());

window.addEventListener('error', (e) => {
  const stack = e.error && e.error.stack ? e.error.stack : '';
  reportError('window_error', e.message || (e.error && String(e.error)) || 'error', stack);
});

window.addEventListener('unhandledrejection', (e) => {
  const reason = e.reason;
  const message = reason && reason.message !== undefined ? reason.message : String(reason);
  reportError('unhandled_rejection', message, reason && reason.stack ? reason.stack : '');
});

document.addEventListener('visibilitychange', () => post({ t: 'visibility', hidden: document.hidden }));
window.addEventListener('pagehide', () => post({ t: 'visibility', hidden: true }));

window.varnellRuntime = Object.freeze({ receive, stats: () => ({ ...stats }) });

post({ t: 'ready' });
