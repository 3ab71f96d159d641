// The shop's own Nostr relay on the phone server: whether it runs, how many
// shop posts it keeps (or that it cannot read them, and why), the address
// phones outside the shop reach it at, and sending on an event signed
// elsewhere (by a phone wallet, say) to it and to the public relays. The
// core checks the event; the page only carries it.
import { invoke } from '../invoke.js';
import { h, facts, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton, fileField } from '../controls.js';
import { readEvent } from '../relay_event.js';

// The text as JSON when it reads as JSON, else the text itself, so that the
// core's check says what is wrong with it.
export function eventArgument(text) {
  try {
    return JSON.parse(text);
  } catch (_) {
    return text;
  }
}

export function shopRelay() {
  const state = h('div', { 'data-relay': 'state' });
  const event = h('textarea', { name: 'event', rows: 4, spellcheck: 'false', placeholder: '다른 앱에서 서명한 글(이벤트)을 복사해 여기에 붙여 넣으세요.', oninput: () => check() });
  const file = h('input', { type: 'file', name: 'event-file', accept: '.json,application/json,text/plain', onchange: () => readFile() });
  // What the event says, or what is wrong with it, as soon as it is in.
  const checked = h('div', { 'data-relay': 'check' });
  function check() {
    const r = readEvent(event.value);
    fill(checked, r.fields ? facts(r.fields) : r.problem ? h('p', { class: 'notice', text: r.problem }) : null);
  }
  async function readFile() {
    const chosen = file.files && file.files[0];
    if (!chosen) return;
    if (chosen.size > 256 * 1024) return fill(checked, h('p', { class: 'notice', text: '이벤트 파일이 너무 큽니다. 서명한 이벤트 하나만 담긴 파일을 골라 주세요.' }));
    event.value = await chosen.text();
    check();
  }
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const result = h('div', { 'data-relay': 'result' });

  async function publish(ev) {
    ev.preventDefault();
    fill(result);
    const r = await withSpinner(busy, '릴레이에 보내는 중…', () => invoke('nostr_publish', { event: eventArgument(event.value.trim()) }), error);
    if (!r) return;
    fill(result,
      h('p', { class: 'ok', role: 'status', text: `받은 릴레이 ${r.ok.length}곳` }),
      h('ul', { 'data-relay': 'ok' }, r.ok.map((url) => h('li', { text: url }))),
      r.failed.length ? h('ul', { 'data-relay': 'failed' }, r.failed.map((f) => h('li', { text: `${f.relay} — ${f.why}` }))) : null);
    await refresh();
  }

  const el = h('div', { class: 'card', 'data-card': 'relay' }, h('h3', { text: '가게 릴레이' }), state,
    h('form', { 'data-form': 'relay-publish', onsubmit: publish },
      h('p', { class: 'muted', text: '휴대폰 지갑 등에서 서명한 이벤트를 이 가게의 릴레이와 공개 릴레이에 올립니다.' }),
      h('label', {}, '서명한 이벤트 파일 고르기', fileField(file, { button: '파일 고르기', none: '고른 파일이 없습니다.' }).el),
      h('label', {}, '또는 서명한 이벤트 붙여넣기', event), checked,
      h('div', { class: 'actions' }, commandButton('nostr_publish', '릴레이에 올리기', () => {}, { type: 'submit' })),
      busy, error, result));

  async function refresh() {
    try {
      const s = await invoke('relay_status');
      fill(state, facts([
        ['상태', s.running ? '켜짐' : '꺼짐'],
        // While it cannot read them, the posts it keeps are not counted.
        ['보관한 가게 글', s.unreadable || `${s.events}개`],
        ['바깥 주소', s.url || '—'],
      ]));
      el.hidden = false;
    } catch (e) {
      el.hidden = e.notFound;
      if (!e.notFound) showFailure(error, e);
    }
  }
  return { el, refresh };
}
