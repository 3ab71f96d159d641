// The node screen's outer view: whether nodes outside reach this one, the
// local asset lookup server, and what renting hash power against the chain
// would cost (asked only when the owner wants it: it reaches a public
// service).
import { invoke, commands } from '../invoke.js';
import { h, facts, fill } from '../dom.js';
import { failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { reachLine, electrumView, securityView } from '../system.js';

const drawLines = (lines) => lines.map((l) => h('p', { class: l.kind, text: l.text }));

export function nodeNetworkParts() {
  const reach = h('div', { class: 'node-reach' });
  const electrum = h('div', { class: 'node-electrum' });

  // The lookup server is asked on opening only: its call holds the core's
  // invoke thread while it connects.
  let electrumAsked = false;
  async function refresh() {
    const first = !electrumAsked;
    electrumAsked = true;
    const [r, e] = await Promise.allSettled([invoke('node_reachability'), first ? invoke('electrum_status') : null]);
    if (r.status === 'fulfilled') fill(reach, h('h4', { text: '바깥에서 이 노드로' }), drawLines([reachLine(r.value)]));
    else fill(reach, r.reason.notFound ? '' : failureLine(r.reason));
    if (!first) return;
    if (e.status === 'fulfilled') {
      const v = electrumView(e.value);
      fill(electrum, h('h4', { text: '자산 조회 서버 (ElectrumX)' }), facts([['상태', v.state]]),
        v.lines.map((t) => h('p', { class: 'muted', text: t })),
        v.how ? h('p', { class: 'muted' }, '받는 곳: ', h('span', { class: 'node-path', text: v.how })) : null);
    } else {
      fill(electrum, e.reason.notFound ? '' : failureLine(e.reason));
    }
  }

  const security = h('div');
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  async function askSecurity() {
    const c = await withSpinner(busy, '숫자를 받아 오는 중…', () => invoke('chain_security'), error);
    if (c === undefined) return;
    const v = securityView(c);
    fill(security, v.pairs.length ? facts(v.pairs) : null, drawLines(v.lines));
  }
  const securityCard = h('div', { class: 'card', 'data-card': 'chain-security' }, h('h3', { text: '장부의 안전' }),
    h('p', { class: 'muted', text: '해시 파워를 빌려 레이븐코인 장부를 뒤집으려면 한 시간에 얼마가 드는지 공개된 숫자로 봅니다. 비쌀수록 결제 확인을 믿을 수 있습니다.' }),
    security,
    h('div', { class: 'actions' }, commandButton('chain_security', '공격 비용 보기', askSecurity)),
    busy, error);
  const sync = () => (securityCard.hidden = !commands.usable('chain_security'));
  sync();
  commands.watch((name) => name === 'chain_security' && sync());

  return { parts: [reach, electrum], securityCard, refresh };
}
