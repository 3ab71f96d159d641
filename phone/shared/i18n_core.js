// The translation rules, apart from the page: which language, which text.
export const LANGS = ['ko', 'en', 'ja', 'zh'];
export const LANG_KEY = 'quorn-dorod-lang';

// White-space runs folded to one space, ends trimmed: the dictionary's key.
export function foldSpace(text) {
  return String(text).replace(/\s+/g, ' ').trim();
}

// The stored choice, else the browser language's first two letters; Korean
// for anything the dictionary has no forms for.
export function chooseLang(stored, browserLang) {
  if (LANGS.includes(stored)) return stored;
  const two = String(browserLang || '').slice(0, 2).toLowerCase();
  return LANGS.includes(two) ? two : 'ko';
}

// Kana, ideographs and their punctuation: Japanese and Chinese put no
// space between words, where Korean does.
const CJK = /[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]/u;
const UNSPACED = new Set(['ja', 'zh']);

// The text in `lang`, its leading and trailing white space kept (the spaces
// between it and the pieces beside it), but for Japanese and Chinese on a
// side where the translation ends in their own script; null when there is
// nothing to replace.
export function translated(dict, lang, text) {
  if (lang === 'ko' || !text) return null;
  const key = foldSpace(text);
  const forms = key && dict[key];
  const form = forms && forms[lang];
  if (!form || form === key) return null;
  const unspaced = UNSPACED.has(lang);
  const lead = unspaced && CJK.test(form[0]) ? '' : /^\s*/.exec(text)[0];
  const tail = unspaced && CJK.test(form[form.length - 1]) ? '' : /\s*$/.exec(text)[0];
  return lead + form + tail;
}
