// The wallet page's element makers and its calls to the shop computer.
// Every outside text goes into the page as text.
export const OFFLINE_TEXT = '가게 컴퓨터에 닿지 못했습니다. 잠시 뒤 다시 읽어 주세요.';

export function h(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null) continue;
    if (k === 'text') e.textContent = v;
    else if (k === 'class') e.className = v;
    else if (k === 'onclick') e.addEventListener('click', v);
    else e.setAttribute(k, v);
  }
  e.append(...children.filter((c) => c !== null && c !== undefined));
  return e;
}

export function button(text, onclick, props = {}) {
  return h('button', { type: 'button', text, onclick, ...props });
}

export function field(id, text, props = {}) {
  const input = h(props.multiline ? 'textarea' : 'input', {
    id,
    type: props.multiline ? undefined : props.type || 'password',
    autocomplete: props.autocomplete || 'off',
    autocapitalize: 'off',
    spellcheck: 'false',
    inputmode: props.inputmode,
    maxlength: props.maxlength,
  });
  if (props.value) input.value = props.value;
  return [h('label', { for: id, text }), input];
}

export function say(place, text, kind = 'problem') {
  place.className = kind;
  place.textContent = text;
}

// A lines of facts: [term, value, id] rows.
export const facts = (rows) => h('dl', { class: 'facts' }, ...rows.flatMap(([term, value, id]) => [h('dt', { text: term }), h('dd', { text: value, id, translate: 'no' })]));

// One call: {status, body, retryAfter} (body undefined when not JSON, so
// that a JSON null stands apart; retryAfter the Retry-After header's text
// or null), or null when the shop computer was not reached within `ms`.
export async function call(path, { body, ms = 0 } = {}) {
  const ctl = ms ? new AbortController() : null;
  const timer = ms ? setTimeout(() => ctl.abort(), ms) : 0;
  try {
    const res = await fetch(path, {
      method: body === undefined ? 'GET' : 'POST',
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
      signal: ctl ? ctl.signal : undefined,
    });
    let json;
    try {
      json = await res.json();
    } catch {
      json = undefined;
    }
    return { status: res.status, body: json, retryAfter: res.headers ? res.headers.get('retry-after') : null };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export const errorOf = (answer) => (answer && answer.body && typeof answer.body.error === 'string' ? answer.body.error : OFFLINE_TEXT);

// A text in the page's language, its "{0}", "{1}" … replaced by the values
// as they are (a replacement function, so that "$&" in a value stays).
export function tr(text, ...values) {
  const form = typeof window !== 'undefined' && typeof window.t === 'function' ? window.t(text) : text;
  return values.reduce((s, v, i) => s.replace(`{${i}}`, () => String(v)), form);
}

const LOCALES = { ko: 'ko-KR', en: 'en-US', ja: 'ja-JP', zh: 'zh-CN' };
export const pageLocale = () => (typeof window !== 'undefined' && LOCALES[window.QNLANG]) || 'ko-KR';
