// Translations of the phone pages: Korean page texts shown in English,
// Japanese or Chinese. Text nodes, placeholders, accessible labels and
// pictures' alternative texts are swapped in place (as text, never markup);
// elements marked translate="no" (the shop's own names) are left alone.
// Texts added later are translated within 60 ms.
import DICT from 'phone:i18n-dictionary';
import { LANG_KEY, chooseLang, translated } from './i18n_core.js';
import { storeGet, storeSet } from './storage.js';

const lang = chooseLang(storeGet(LANG_KEY), navigator.language);
const SKIP = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'TEXTAREA']);
// Attributes a person reads or hears, swapped as text nodes are.
const ATTRIBUTES = ['placeholder', 'aria-label', 'alt'];
const LANG_NAMES = [
  ['ko', '한국어'],
  ['en', 'English'],
  ['ja', '日本語'],
  ['zh', '中文'],
];

function skipped(el) {
  for (let e = el; e; e = e.parentElement) {
    if (SKIP.has(e.tagName) || e.getAttribute('translate') === 'no') return true;
  }
  return false;
}

function t(text) {
  const form = translated(DICT, lang, text);
  return form === null ? text : form;
}

function translateDom(root) {
  document.documentElement.lang = lang;
  if (lang === 'ko') return;
  const top = root || document.body;
  if (!top) return;
  const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const form = translated(DICT, lang, n.nodeValue);
    if (form !== null && !skipped(n.parentElement)) n.nodeValue = form;
  }
  for (const name of ATTRIBUTES) {
    const holders = top.querySelectorAll ? top.querySelectorAll(`[${name}]`) : [];
    for (const el of holders) {
      const form = translated(DICT, lang, el.getAttribute(name));
      if (form !== null && !skipped(el)) el.setAttribute(name, form);
    }
  }
}

function setLang(next) {
  storeSet(LANG_KEY, next);
  location.reload();
}

// A language choice before the first visible heading.
function mountLangPick() {
  if (document.querySelector('.qs-lang-pick')) return;
  const heading = Array.from(document.querySelectorAll('h1, h2, h3')).find((h) => h.offsetParent !== null);
  const pick = document.createElement('select');
  pick.className = 'qs-lang-pick';
  pick.setAttribute('translate', 'no');
  pick.setAttribute('aria-label', 'Language');
  for (const [code, name] of LANG_NAMES) {
    const o = document.createElement('option');
    o.value = code;
    o.textContent = name;
    o.selected = code === lang;
    pick.appendChild(o);
  }
  pick.addEventListener('change', () => setLang(pick.value));
  if (heading) heading.parentNode.insertBefore(pick, heading);
  else document.body.prepend(pick);
  return pick;
}

let timer = null;
let lastRun = 0;
function runSoon() {
  if (timer !== null) return;
  timer = setTimeout(() => {
    timer = null;
    lastRun = Date.now();
    translateDom();
  }, Math.max(0, lastRun + 60 - Date.now()));
}

function start() {
  translateDom();
  lastRun = Date.now();
  if (lang === 'ko') return;
  new MutationObserver(runSoon).observe(document.body, {
    childList: true,
    subtree: true,
    characterData: true,
    attributes: true,
    attributeFilter: ATTRIBUTES,
  });
}

Object.assign(window, { t, translateDom, mountLangPick, setLang, QNLANG: lang });
document.documentElement.lang = lang;
if (document.body) start();
else document.addEventListener('DOMContentLoaded', start, { once: true });
