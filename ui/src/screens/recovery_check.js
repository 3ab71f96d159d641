// What the wallet's recovery words would bring back on another computer:
// the wallet, the assets and the shop, the signboard key, the talk name,
// the posts and the photos, each with the core's reason. Asked only on a
// click, since it reads the node's words.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';

export function recoveryCheckCard() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const busy = h('div');
  const seed = h('p', { 'data-recovery': 'seed' });
  const parts = h('ul', { 'data-recovery': 'parts' });
  async function check() {
    const r = await withSpinner(busy, '복구 단어를 살펴보는 중…', () => invoke('recovery_status'), error);
    if (!r) return;
    seed.className = r.seed ? 'ok' : 'error';
    seed.textContent = r.seed ? '복구 단어가 있습니다.' : r.seed_why;
    fill(parts, r.parts.map((p) => h('li', { 'data-part': p.what, class: p.ok ? 'ok' : 'error' },
      `${p.ok ? '되살아남' : '되살아나지 않음'} · ${p.what}`, p.why ? h('span', { class: 'muted', text: ` — ${p.why}` }) : null)));
  }
  const el = h('div', { class: 'card', 'data-card': 'recovery-check' },
    h('h3', { text: '복구 단어로 되살아나는 것' }),
    h('div', { class: 'actions' }, commandButton('recovery_status', '살펴보기', check)),
    seed, parts, busy, error);
  return { el, refresh: async () => show(error, '') };
}
