// The assets screen's card for the artist's public profile: the artist key
// from the recovery words, the profile as the relays hold it, its
// publishing, and the check that an asset's metadata names this key.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { commandButton } from '../controls.js';
import { artistFields, artistPublished, artistCheckLine } from '../wallet_link.js';
import { cardLines } from './wallet_link.js';

const input = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', spellcheck: false, ...props });

export function artistCard() {
  const { error, done, run } = cardLines();
  const key = h('p', { class: 'address', 'data-part': 'artist-pubkey' });
  const fields = {
    name: input('artist-name', { maxlength: 40 }),
    about: h('textarea', { name: 'artist-about', rows: 3, maxlength: 300 }),
    picture: input('artist-picture', { placeholder: 'https://' }),
    website: input('artist-website', { placeholder: 'https://' }),
  };
  const refused = h('ul', { class: 'muted' });
  const load = () => run(async () => {
    const p = await invoke('artist_profile_get');
    key.textContent = p.pubkey;
    for (const k of Object.keys(fields)) fields[k].value = p[k] ?? '';
  });
  const form = h('form', {
    'data-form': 'artist-profile',
    onsubmit: (ev) => {
      ev.preventDefault();
      run(async () => {
        const values = Object.fromEntries(Object.entries(fields).map(([k, el]) => [k, el.value]));
        const said = artistPublished(await invoke('artist_profile_set', artistFields(values)));
        show(done, said.line);
        fill(refused, said.failed.map((f) => h('li', { text: f })));
      });
    },
  }, h('label', {}, '이름', fields.name), h('label', {}, '소개', fields.about), h('label', {}, '사진 주소', fields.picture),
  h('label', {}, '링크', fields.website),
  h('div', { class: 'actions' }, commandButton('artist_profile_set', '프로필 올리기', () => {}, { type: 'submit' }),
    commandButton('artist_profile_get', '올린 프로필 읽기', load),
    commandButton('artist_pubkey', '아티스트 열쇠 보기', () => run(async () => {
      key.textContent = (await invoke('artist_pubkey')).pubkey;
    }))));

  const asset = input('artist-check-asset');
  const verdict = h('div', { 'data-part': 'artist-check' });
  const check = h('form', {
    'data-form': 'artist-check',
    onsubmit: (ev) => {
      ev.preventDefault();
      run(async () => {
        const c = await invoke('artist_check', { asset: asset.value });
        fill(verdict, facts([['이 컴퓨터의 열쇠', c.mine], ['자산이 가리키는 열쇠', c.chain || '—']]),
          h('p', { class: c.ok ? 'ok' : 'error', text: artistCheckLine(c) }));
      });
    },
  }, h('label', {}, '자산 이름', asset),
  h('div', { class: 'actions' }, commandButton('artist_check', '내 열쇠를 가리키는지 보기', () => {}, { type: 'submit' })));

  const el = h('div', { class: 'card', 'data-card': 'artist' }, h('h3', { text: '내 소개 (아티스트 이름)' }),
    h('p', { class: 'muted', text: '12단어에서 나온 아티스트 열쇠로 서명해 릴레이에 올립니다. 대화용 이름과는 따로입니다.' }),
    key, form, refused, check, verdict, error, done);

  // The key comes from the node's words on every call: asked for only when
  // the owner asks, never on the screen's timer.
  return { el, refresh: async () => {} };
}
