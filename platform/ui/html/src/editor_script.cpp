// The editor's script: installed in the application's own script world after each load (the
// text's own scripts never run). It keeps the element handles, the dirty state and the command
// states, and reports changes on the console, which the engine turns into notifications.
#include "platform/ui/html/src/html_internal.h"

namespace zelvo::ui::html {

// Evaluates to a function of base and design that builds window.__zh, whose methods the C++ side
// calls by name. Elements cross over as numbers: z.id gives base plus an index into els, reusing
// the one in ids, and z.el throws for an index outside it; with base 1000 the first element is
// 1001. els[0] is null, so 0 can mean no element. The selection methods build on range, controlOf
// and elementAt. insertTable leaves the new table in caretAfter until settle places the caret.
// Mutations set dirty and, like selection changes, log an update message.
const char kEditorScript[] = R"JS(
(function (base, design) {
  'use strict';
  const z = { els: [null], ids: new Map(), base: base, dirty: false };
  window.__zh = z;
  const notify = () => console.debug('\u0001zh:update');

  z.id = (el) => {
    if (!el) return 0;
    let i = z.ids.get(el);
    if (i === undefined) {
      i = z.els.length;
      z.els.push(el);
      z.ids.set(el, i);
    }
    return base + i;
  };
  z.el = (h) => {
    const i = h - base;
    if (!(i >= 1 && i < z.els.length)) throw new RangeError('handle');
    return z.els[i];
  };
  const controls = new Set(['IMG', 'TABLE', 'HR', 'INPUT', 'BUTTON', 'SELECT', 'TEXTAREA', 'OBJECT', 'EMBED', 'IFRAME']);
  // The caret after an element a call put in (insertTable), placed by the next call of settle.
  z.caretAfter = null;
  z.settle = () => {
    const e = z.caretAfter;
    if (!e) return;
    z.caretAfter = null;
    const parent = e.parentNode;
    if (!parent || !e.isConnected) return;
    const r = document.createRange();
    r.setStartAfter(e);
    r.collapse(true);
    select(r);
  };
  const range = () => {
    const s = getSelection();
    return s.rangeCount ? s.getRangeAt(0) : null;
  };
  const controlOf = (r) => {
    if (!r || r.startContainer !== r.endContainer || r.startContainer.nodeType !== 1) return null;
    if (r.endOffset - r.startOffset !== 1) return null;
    const n = r.startContainer.childNodes[r.startOffset];
    return n && n.nodeType === 1 && controls.has(n.tagName) ? n : null;
  };
  const select = (r) => {
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(r);
  };
  const elementAt = () => {
    const r = range();
    if (!r) return null;
    const c = controlOf(r);
    if (c) return c;
    const n = r.commonAncestorContainer;
    return n.nodeType === 1 ? n : n.parentElement;
  };

  z.selType = () => {
    const r = range();
    return !r ? 'None' : controlOf(r) ? 'Control' : 'Text';
  };
  z.enclosing = (tag) => {
    let e = elementAt();
    if (tag) {
      const t = tag.toUpperCase();
      while (e && e.tagName !== t) e = e.parentElement;
    }
    return z.id(e);
  };
  z.selectEl = (h) => {
    const r = document.createRange();
    r.selectNode(z.el(h));
    select(r);
  };
  z.caret = (h, offset) => {
    const walker = document.createTreeWalker(z.el(h), NodeFilter.SHOW_TEXT);
    const r = document.createRange();
    let left = Math.max(0, offset), last = null, n;
    while ((n = walker.nextNode())) {
      last = n;
      if (left <= n.length) break;
      left -= n.length;
    }
    if (!last) {
      r.selectNodeContents(z.el(h));
      r.collapse(true);
    } else {
      r.setStart(last, Math.min(left, last.length));
      r.collapse(true);
    }
    select(r);
  };
  // Selects the word at offset characters into the element's text, as a double click there
  // does: the run of non-blank characters holding the offset, or the next one after blanks.
  // False when no word lies there.
  z.selectWord = (h, offset) => {
    const walker = document.createTreeWalker(z.el(h), NodeFilter.SHOW_TEXT);
    const nodes = [];
    let text = '', n;
    while ((n = walker.nextNode())) {
      nodes.push([n, text.length]);
      text += n.data;
    }
    const blank = (c) => /\s/.test(c);
    let start = Math.min(Math.max(0, offset), text.length);
    while (start > 0 && start < text.length && !blank(text[start]) && !blank(text[start - 1])) start--;
    while (start < text.length && blank(text[start])) start++;
    if (start >= text.length) return false;
    let end = start;
    while (end < text.length && !blank(text[end])) end++;
    const at = (p, last) => {
      for (const [node, from] of nodes) {
        if (p < from + node.length || (last && p === from + node.length)) return [node, p - from];
      }
      return null;
    };
    const r = document.createRange();
    r.setStart(...at(start, false));
    r.setEnd(...at(end, true));
    select(r);
    return true;
  };
  z.find = (tag) => z.id(document.getElementsByTagName(tag)[0]);
  z.create = (tag) => z.id(document.createElement(tag));
  z.insertHtml = (html) => {
    let r = range();
    if (!r) {
      r = document.createRange();
      r.selectNodeContents(document.body);
      r.collapse(false);
    }
    const fragment = r.createContextualFragment(html);
    const last = fragment.lastChild;
    r.deleteContents();
    r.insertNode(fragment);
    if (last) {
      r.setStartAfter(last);
      r.collapse(true);
    }
    select(r);
  };
  z.unlink = () => {
    const r = range();
    if (!r) return;
    const c = controlOf(r);
    let a = (c || elementAt());
    while (a && a.tagName !== 'A') a = a.parentElement;
    if (c && a) {
      a.replaceWith(...a.childNodes);
      return;
    }
    document.execCommand('unlink', false, null);
  };

  z.tag = (h) => z.el(h).tagName.toUpperCase();
  z.parent = (h) => z.id(z.el(h).parentElement);
  z.getAttr = (h, n) => z.el(h).getAttribute(n);
  z.setAttr = (h, n, v) => z.el(h).setAttribute(n, v);
  z.removeAttr = (h, n) => z.el(h).removeAttribute(n);
  z.outerHtml = (h) => z.el(h).outerHTML;
  z.setOuterHtml = (h, v) => {
    const e = z.el(h);
    if (v === '') e.remove();
    else e.outerHTML = v;
  };
  z.outerText = (h) => z.el(h).innerText;
  // Nested elements each give their whole markup: the walk stops past a total of characters.
  z.walkCap = 32 * 1024 * 1024;
  z.elements = (full, names) => {
    const wanted = new Set(full.map((t) => t.toUpperCase()));
    const out = [];
    let total = 0;
    for (const e of document.getElementsByTagName('*')) {
      const t = e.tagName.toUpperCase();
      if (wanted.has(t)) {
        const html = e.outerHTML, text = e.innerText;
        const attributes = names.map((n) => e.getAttribute(n) ?? '');
        total += html.length + text.length + attributes.reduce((sum, a) => sum + a.length, 0);
        if (total > z.walkCap) throw new RangeError('zh:memory');
        out.push([z.id(e), t, html, text, attributes]);
      } else {
        out.push([z.id(e), t]);
      }
    }
    return out;
  };

  const need = (e, t) => {
    if (e.tagName !== t) throw new TypeError('tag');
    return e;
  };
  z.rows = (h) => Array.from(need(z.el(h), 'TABLE').rows, z.id);
  z.cells = (h) => Array.from(need(z.el(h), 'TR').cells, z.id);
  z.insertRow = (h, i) => z.id(need(z.el(h), 'TABLE').insertRow(i));
  z.deleteRow = (h, i) => need(z.el(h), 'TABLE').deleteRow(i);
  z.insertCell = (h, i) => z.id(need(z.el(h), 'TR').insertCell(i));
  z.deleteCell = (h, i) => need(z.el(h), 'TR').deleteCell(i);
  z.rowIndex = (h) => need(z.el(h), 'TR').rowIndex;
  z.cellIndex = (h) => {
    const e = z.el(h);
    if (e.tagName !== 'TD' && e.tagName !== 'TH') throw new TypeError('tag');
    return e.cellIndex;
  };

  // A new table, whole before it goes in; a paragraph cannot hold it, so inside one it goes
  // after the paragraph.
  z.insertTable = (rows, columns, tableAttrs, cellAttrs, cap) => {
    if (!(Number.isInteger(rows) && Number.isInteger(columns)) || rows < 0 || columns < 0 ||
        rows > cap || rows * columns > cap)
      throw new RangeError('count');
    const write = (e, attrs) => {
      for (const [n, v] of attrs) {
        try {
          e.setAttribute(n, v);
        } catch (x) {
          throw new TypeError('attribute');
        }
      }
    };
    const t = document.createElement('table');
    for (let i = 0; i < rows; ++i) {
      const row = t.insertRow(-1);
      for (let j = 0; j < columns; ++j) write(row.insertCell(-1), cellAttrs);
    }
    write(t, tableAttrs);
    let r = range();
    if (r && document.body && document.body.contains(r.commonAncestorContainer)) {
      r.deleteContents();
      // A link or a run of formatting that held only the selected text would stay behind
      // empty, unseen in the text: it goes with its text, and so does an outer one it leaves
      // empty.
      const inline = /^(A|B|I|U|S|EM|STRONG|SPAN|FONT|SUB|SUP|STRIKE|SMALL|BIG|CODE)$/;
      const drop = (node) => {
        for (let e = node && node.nodeType === 1 ? node : node && node.parentElement;
             e && e !== document.body && inline.test(e.tagName) && e.textContent === '' &&
             !e.querySelector('*');) {
          const up = e.parentElement;
          e.remove();
          e = up;
        }
      };
      drop(r.startContainer);
      drop(r.startContainer.childNodes ? r.startContainer.childNodes[r.startOffset] : null);
    } else {
      r = document.createRange();
      r.selectNodeContents(document.body || document.documentElement);
      r.collapse(false);
    }
    let p = null;
    for (let e = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement;
         e && e !== document.body; e = e.parentElement) {
      if (e.tagName === 'TD' || e.tagName === 'TH' || e.tagName === 'CAPTION') break;
      if (e.tagName === 'P') {
        p = e;
        break;
      }
    }
    if (p) p.after(t);
    else r.insertNode(t);
    // Placing the caret now would make the engine lay the new table out before the call
    // returns: the control asks for it (settle) right after, without waiting.
    z.caretAfter = t;
    return z.id(t);
  };

  z.save = () => {
    const d = document.doctype;
    let doctype = '';
    if (d) {
      // An identifier holding a double quote can only stand between single ones.
      const quoted = (id) => (id.includes('"') ? "'" + id + "'" : '"' + id + '"');
      doctype = '<!DOCTYPE ' + d.name;
      if (d.publicId) doctype += ' PUBLIC ' + quoted(d.publicId);
      if (d.systemId) doctype += (d.publicId ? ' ' : ' SYSTEM ') + quoted(d.systemId);
      doctype += '>';
    }
    return [doctype, document.documentElement ? document.documentElement.outerHTML : ''];
  };
  z.isDirty = () => z.dirty;
  z.setClean = () => {
    z.dirty = false;
    return true;
  };

  // Commands by their engine names: [enabled, latched, value].
  z.state = (name, withValue) => {
    let enabled = false, latched = false, value = null;
    try {
      enabled = document.queryCommandEnabled(name);
      latched = document.queryCommandState(name);
      if (withValue) value = document.queryCommandValue(name);
    } catch (e) {}
    return [enabled, latched, value];
  };
  z.exec = (name, value) => document.execCommand(name, false, value);
  z.hasSelection = () => {
    const r = range();
    return !!r && !r.collapsed;
  };
  z.positioned = () => {
    const e = elementAt();
    if (!e || e === document.body || e === document.documentElement) return null;
    return e.style.position === 'absolute';
  };
  z.position = (on) => {
    const e = elementAt();
    if (!e || e === document.body || e === document.documentElement) return false;
    if (on) {
      const box = e.getBoundingClientRect();
      e.style.position = 'absolute';
      e.style.left = Math.round(box.left + scrollX) + 'px';
      e.style.top = Math.round(box.top + scrollY) + 'px';
    } else {
      e.style.removeProperty('position');
      e.style.removeProperty('left');
      e.style.removeProperty('top');
      if (!e.getAttribute('style')) e.removeAttribute('style');
    }
    return true;
  };
  z.insertImage = (src) => {
    const c = controlOf(range());
    if (c && c.tagName === 'IMG') {
      c.setAttribute('src', src);
      return;
    }
    document.execCommand('insertImage', false, src);
    const r = range();
    if (r && r.collapsed && r.startContainer.nodeType === 1 && r.startOffset > 0) {
      const before = r.startContainer.childNodes[r.startOffset - 1];
      if (before && before.tagName === 'IMG') z.selectEl(z.id(before));
    }
  };

  // The editor marks itself dirty on any change of the text after the load.
  new MutationObserver(() => {
    z.dirty = true;
    notify();
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  document.addEventListener('selectionchange', notify);
  // The engine's marker key comes after the input it was given before it: it is reported, with
  // the count of markers so far, and goes no further.
  let markers = 0;
  const marker = (e) => {
    if (e.key !== 'F24') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.type === 'keydown') console.debug('\u0001zh:input:' + (++markers));
  };
  window.addEventListener('keydown', marker, true);
  window.addEventListener('keyup', marker, true);
  // A click on an image selects it whole, as a control.
  document.addEventListener('click', (e) => {
    if (e.target && e.target.tagName === 'IMG') z.selectEl(z.id(e.target));
  }, true);
  if (design) document.designMode = 'on';
  return true;
})
)JS";

}  // namespace zelvo::ui::html
