// The node screen: whether the node and IPFS run, starting and stopping
// them, and the chain's sync state and peers.
import { invoke, commands } from '../invoke.js';
import { h, facts, fill } from '../dom.js';
import { failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { count, percent, when } from '../format.js';
import { nodeSetupCards } from './node_setup.js';
import { nodeMachineCards } from './node_machine.js';
import { nodeNetworkParts } from './node_network.js';
import { moneyHealthCard } from './health.js';
import { servesShop } from '../modes.js';
import { nodeInstallPart } from './node_install.js';

const yesNo = (v) => (v === true ? '켜짐' : v === false ? '꺼짐' : '—');

// The network answer: its headline, then what still works and what stopped.
// What still works is the shop's: the wallet mode, which runs no shop, is
// promised none of it.
function showNetwork(el, n, shop) {
  const list = (title, items) =>
    Array.isArray(items) && items.length ? [h('h4', { text: title }), h('ul', {}, items.map((t) => h('li', { text: String(t) })))] : [];
  const works = shop && Array.isArray(n.still_works) ? n.still_works : [];
  fill(el,
    n.headline ? h('p', { class: n.online === false ? 'notice' : '', text: n.headline }) : null,
    list('되는 것', works),
    works.length ? h('p', { class: 'muted', 'data-note': 'phone-orders', text: PHONE_ORDERS_NEED }) : null,
    list('멈춘 것', n.stopped));
}

// What is not installed, said on the node screen itself.
export function missingLine(node, ipfs) {
  const what = [node && node.installed === false ? '노드' : '', ipfs && ipfs.installed === false ? 'IPFS 파일창고' : ''].filter(Boolean);
  if (!what.length) return '';
  return `${what.join('와 ')} 프로그램이 이 컴퓨터에 없습니다. 아래 「노드 프로그램 설치하기」를 누르면 받아 설치합니다.`;
}

// What the phones' orders need beyond the shop's Wi-Fi.
export const PHONE_ORDERS_NEED = '손님 폰 주문은 값을 RVN으로 적은 메뉴라면 가게 와이파이만으로 됩니다. 원화처럼 다른 돈으로 값을 적은 메뉴는 주문 때 RVN 시세를 물어야 해서 인터넷도 있어야 합니다.';

// What stops with the node and IPFS while the shop is open.
export const STOP_IN_SHOP_TEXT = '노드와 IPFS 파일창고를 끕니다. 꺼져 있는 동안 손님 주문의 입금이 보이지 않아 주문이 결제되지 않은 채 기다리고, 지갑의 보내기와 잔액도 멈춥니다. IPFS에 둔 가게 사진과 파일도 나오지 않습니다. 끌까요?';

export function nodeScreen() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const busy = h('div');
  const services = h('div');
  const sync = h('div');
  const network = h('div', { 'data-network': '' });

  async function refresh() {
    const [st, ns, co, net, mode] = await Promise.allSettled([
      invoke('services_status'),
      invoke('node_status'),
      invoke('chain_overview'),
      invoke('network_state'),
      commands.usable('mode_get') ? invoke('mode_get') : null,
    ]);
    shopMode = servesShop(mode.status === 'fulfilled' ? mode.value : null);
    if (st.status === 'fulfilled') {
      const s = st.value || {};
      const node = s.node || {};
      const ipfs = s.ipfs || {};
      fill(services, 
        facts([
          ['노드', node.installed === false ? '설치되지 않음' : yesNo(node.running)],
          ['IPFS 파일창고', ipfs.installed === false ? '설치되지 않음' : yesNo(ipfs.running)],
        ]),
        // The core's line sends the owner to this screen: here it points
        // at the button below instead.
        missingLine(node, ipfs) ? h('p', { class: 'notice', 'data-note': 'programs-missing', text: missingLine(node, ipfs) }) : null,
      );
      install.show(node.installed === false || ipfs.installed === false);
    } else if (!st.reason.notFound) {
      fill(services, failureLine(st.reason));
    }
    const status = ns.status === 'fulfilled' ? ns.value || {} : {};
    const over = co.status === 'fulfilled' ? co.value || {} : {};
    const pairs = [];
    if (ns.status === 'fulfilled' || co.status === 'fulfilled') {
      const synced = status.synced ?? over.synced;
      pairs.push(['동기화', synced === true ? '다 따라잡음' : synced === false ? '따라잡는 중' : '—']);
      pairs.push(['블록', `${count(status.blocks ?? over.blocks)} / ${count(status.headers ?? over.headers)}`]);
      pairs.push(['진행', percent(status.progress ?? over.progress)]);
      pairs.push(['연결된 노드', count(status.peers ?? over.peers)]);
      pairs.push(['마지막 블록 시각', when(status.tip_time ?? over.tip_time)]);
      if (over.mempool_count !== undefined) pairs.push(['대기 중인 거래', count(over.mempool_count)]);
      fill(sync, facts(pairs));
    } else {
      const failed = [ns, co].find((x) => x.status === 'rejected' && !x.reason.notFound);
      fill(sync, failed ? failureLine(failed.reason) : '');
    }
    if (net.status === 'fulfilled') showNetwork(network, net.value || {}, servesShop(mode.status === 'fulfilled' ? mode.value : null));
    else fill(network, net.reason.notFound ? '' : failureLine(net.reason));
    networkCard.hidden = !commands.usable('network_state');
  }

  const act = (command, label, args, ask = () => null) =>
    commandButton(command, label, async () => {
      const question = ask();
      if (question && !(await window.confirm(question))) return;
      await withSpinner(busy, `${label}…`, () => invoke(command, args), error);
      await refresh();
    });
  // In the shop mode the phones' payments are seen through the node.
  let shopMode = false;
  const stopQuestion = () => (shopMode ? STOP_IN_SHOP_TEXT : null);

  const install = nodeInstallPart(() => refresh(), '서비스');
  const outer = nodeNetworkParts();
  const networkCard = h('div', { class: 'card' }, h('h3', { text: '네트워크' }), network, outer.parts);
  // The set-up cards change rarely: drawn on opening, not on every poll.
  const setup = nodeSetupCards();
  const machine = nodeMachineCards();
  let setupShown = false;
  const el = h(
    'section',
    { class: 'screen', 'data-screen': 'node' },
    h('h2', { text: '노드' }),
    h('div', { class: 'card' }, h('h3', { text: '서비스' }), services,
      h('div', { class: 'actions' }, act('services_start', '켜기', {}), act('services_start', '노드만 켜기', { only: 'node' }), act('services_stop', '끄기', {}, stopQuestion)),
      install.el, busy, error),
    h('div', { class: 'card' }, h('h3', { text: '동기화와 연결' }), sync,
      h('div', { class: 'actions' }, h('button', { type: 'button', onclick: () => refresh() }, '새로 보기'))),
    h('div', { class: 'grid' }, networkCard, outer.securityCard),
    moneyHealthCard().el,
    h('h3', { class: 'section', text: '설정' }),
    h('div', { class: 'grid' }, setup.cards.advice, setup.cards.awake),
    setup.cards.conf,
    setup.cards.log,
    h('h3', { class: 'section', text: '이 컴퓨터' }),
    h('div', { class: 'grid' }, machine.cards.machine, machine.cards.prepare),
  );
  async function refreshAll() {
    const first = !setupShown;
    setupShown = true;
    await Promise.all([refresh(), outer.refresh(), first ? setup.refresh() : null, first ? machine.refresh() : null]);
  }
  return { el, refresh: refreshAll, everyMs: 10000 };
}
