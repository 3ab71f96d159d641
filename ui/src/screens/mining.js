// The mining screen: what a graphics card would earn at a power level, an
// outside miner started, watched and stopped (with command lines for one
// run by hand), the mining income, and the practice chain on which the
// owner funds a wallet and issues an asset without touching the real one.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { withSpinner } from '../busy.js';
import { commandCard as card } from './market.js';
import { change as shown } from './members.js';
import { powerLine, realityFacts, minerLine, incomeFacts, practiceFacts, hashRateText, onMac } from '../mining.js';
import { rvn } from '../format.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const numberInput = (name, value, props = {}) => h('input', { type: 'number', name, value: String(value), ...props });

function cardChoice(power) {
  const preset = h('select', { name: 'gpu-preset' });
  const mh = numberInput('gpu-mh', 0, { step: '0.1', min: '0' });
  const watts = numberInput('gpu-watts', 0, { step: '1', min: '0' });
  const price = numberInput('krw-per-kwh', 120, { step: '1', min: '0' });
  const curve = h('p', { 'data-power-line': '' });
  const gpu = h('p', { class: 'muted', 'data-gpu': '' });
  const result = h('div', { 'data-reality': '' });
  const notes = h('div');
  const error = errorLine();
  let presets = [];

  async function showCurve() {
    const c = await shown(error, () => invoke('power_curve', { power: Number(power.value) }));
    curve.textContent = c ? powerLine(c) : '';
  }
  preset.addEventListener('change', () => {
    const p = presets[Number(preset.value)];
    if (!p) return;
    mh.value = String(p.mh);
    watts.value = String(p.watts);
  });
  power.addEventListener('input', showCurve);

  async function refresh() {
    if (!presets.length) {
      presets = (await shown(error, () => invoke('gpu_presets'))) || [];
      fill(preset, presets.map((p, i) => h('option', { value: String(i), text: p.name })));
      if (presets.length) preset.dispatchEvent(new Event('change'));
      const g = await shown(error, () => invoke('detect_gpu'));
      if (g) gpu.textContent = `${g.chipset} · ${g.why}`;
    }
    await showCurve();
  }

  const el = card('gpu_presets', 'mining-card', h('h3', { text: '그래픽카드로 캐면' }), gpu,
    h('label', {}, '그래픽카드 ', preset),
    h('label', {}, '해시 (MH/s) ', mh),
    h('label', {}, '전력 (W) ', watts),
    h('label', {}, '전력 제한 (%) ', power), curve,
    h('label', {}, '전기값 (1kWh) ', price),
    h('div', { class: 'actions' }, commandButton('mining_reality', '따져 보기', async () => {
      const r = await shown(error, () => invoke('mining_reality', {
        hashrateMh: Number(mh.value), watts: Number(watts.value), krwPerKwh: Number(price.value) }));
      if (!r) return;
      fill(result, facts(realityFacts(r)));
      fill(notes, [r.contribution.already, r.contribution.hash_note, r.contribution.solo_vs_pool].map((t) => h('p', { class: 'muted', text: t })));
    })),
    result, notes, error);
  return { el, refresh };
}

function minerCard(power) {
  const binary = h('input', { type: 'text', name: 'miner-binary', value: 't-rex' });
  const pool = h('input', { type: 'text', name: 'miner-pool', list: 'known-pools' });
  const pools = h('datalist', { id: 'known-pools' });
  const address = h('input', { type: 'text', name: 'miner-address', spellcheck: false });
  const worker = h('input', { type: 'text', name: 'miner-worker', placeholder: 'shop' });
  const state = h('p', { 'data-miner-state': '' });
  const lines = h('pre', { class: 'command-lines', hidden: true });
  const error = errorLine();
  const done = okLine();
  const args = () => ({ pool: pool.value, address: address.value, worker: worker.value, power: Number(power.value) });
  let poolsLoaded = false;

  async function refresh() {
    if (!poolsLoaded) {
      const known = await shown(error, () => invoke('known_pools'));
      fill(pools, (known || []).filter((p) => p.url).map((p) => h('option', { value: p.url, text: p.name })));
      poolsLoaded = true;
    }
    const s = await shown(error, () => invoke('miner_running'));
    if (s) state.textContent = minerLine(s);
  }

  const el = card('miner_running', 'miner', h('h3', { text: '채굴기' }),
    h('p', { class: 'muted', text: 'T-Rex 같은 채굴 프로그램을 내려받아 두면 여기서 켜고 끕니다. 앱을 끄면 채굴도 함께 멈춥니다.' }),
    h('label', {}, '프로그램 ', binary), h('label', {}, '풀 ', pool, pools),
    h('label', {}, '받을 주소 ', address,
      commandButton('mining_address', '채굴용 주소 받기', async () => {
        const a = await shown(error, () => invoke('mining_address'));
        if (a) address.value = a;
      }, { class: 'small' })),
    h('label', {}, '일꾼 이름 ', worker), state,
    h('div', { class: 'actions' },
      commandButton('miner_start', '켜기', async () => {
        show(done, '');
        const r = await shown(error, () => invoke('miner_start', { binary: binary.value, ...args() }));
        if (r) show(done, r.note);
        await refresh();
      }),
      commandButton('miner_stop', '끄기', async () => {
        await shown(error, () => invoke('miner_stop'));
        await refresh();
      }),
      commandButton('miner_command', '직접 돌릴 명령 보기', async () => {
        const c = await shown(error, () => invoke('miner_command', args()));
        if (!c) return;
        lines.textContent = `${c.trex}\n${c.nbminer}\n${c.gminer}\n\n${c.note}`;
        lines.hidden = false;
      })),
    lines, error, done);
  return { el, refresh };
}

function incomeCard() {
  const days = h('select', { name: 'income-days' }, [1, 7, 30].map((d) => h('option', { value: String(d), text: `${d}일` })));
  days.value = '7';
  const income = h('div', { 'data-income': '' });
  const status = h('div', { 'data-mining-status': '' });
  const apple = h('ul', { class: 'plain' });
  const mac = onMac(navigator.platform || navigator.userAgent);
  const error = errorLine();
  let appleLoaded = false;
  async function refresh() {
    const i = await shown(error, () => invoke('mining_income', { days: Number(days.value) }));
    if (i) fill(income, facts(incomeFacts(i)));
    const s = await shown(error, () => invoke('mining_status'));
    if (s) fill(status, facts([['블록', String(s.blocks ?? '—')], ['네트워크 해시', hashRateText(s.network_hps)]]));
    if (!appleLoaded && mac) {
      const m = await shown(error, () => invoke('mac_miners'));
      fill(apple, (m || []).map((x) => h('li', {}, h('strong', { text: x.name }), ` ${x.what}`)));
      appleLoaded = true;
    }
  }
  days.addEventListener('change', refresh);
  const el = card('mining_income', 'mining-income', h('h3', { text: '캔 것' }), h('label', {}, '기간 ', days), income, status,
    mac ? h('h4', { text: '맥에서 캐는 프로그램' }) : null, mac ? apple : null, error);
  return { el, refresh };
}

function practiceCard() {
  const status = h('div', { 'data-practice-status': '' });
  const busy = h('div');
  const name = h('input', { type: 'text', name: 'practice-name', value: 'PRACTICE' });
  const qty = numberInput('practice-qty', 1000, { min: '0' });
  const units = numberInput('practice-units', 0, { min: '0', max: '8' });
  const reissuable = h('input', { type: 'checkbox', name: 'practice-reissuable', checked: true });
  const error = errorLine();
  const done = okLine();

  async function refresh() {
    try {
      fill(status, facts(practiceFacts(await invoke('rehearse_status'))));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  async function step(command, label, args, said) {
    show(done, '');
    const r = await withSpinner(busy, label, () => invoke(command, args), error);
    if (r !== undefined) show(done, said(r));
    await refresh();
  }

  const el = card('rehearse_status', 'practice', h('h3', { text: '연습장' }),
    h('p', { class: 'muted', text: '진짜 체인과 떨어진 연습용 체인에서 돈을 받고 자산을 만들어 봅니다. 연습 코인은 값이 없습니다.' }),
    status,
    h('div', { class: 'actions' },
      commandButton('rehearse_start', '연습용 노드 켜기', () => step('rehearse_start', '켜는 중…', {}, (r) => (r.already ? '이미 켜져 있습니다.' : '켰습니다.'))),
      commandButton('rehearse_fund', '연습 코인 받기', () => step('rehearse_fund', '블록을 만드는 중…', {}, (r) => `잔액 ${rvn(r.balance)}`)),
      commandButton('rehearse_confirm', '확인 블록 만들기', () => step('rehearse_confirm', '블록을 만드는 중…', {}, () => '확인됐습니다.'))),
    h('label', {}, '자산 이름 ', name), h('label', {}, '수량 ', qty), h('label', {}, '소수 자리 ', units),
    h('label', { class: 'inline' }, reissuable, '나중에 더 찍을 수 있게'),
    h('div', { class: 'actions' },
      commandButton('rehearse_issue', '연습 자산 만들기', () => step('rehearse_issue', '만드는 중…',
        { name: name.value, qty: Number(qty.value), units: Number(units.value), reissuable: reissuable.checked },
        (r) => `${r.name}을 만들었습니다. 든 돈 ${rvn(r.spent)}, 남은 잔액 ${rvn(r.balance)}`)),
      commandButton('rehearse_stop', '끄기', () => step('rehearse_stop', '끄는 중…', {}, () => '껐습니다.')),
      commandButton('rehearse_reset', '처음부터', async () => {
        if (await window.confirm('연습 체인과 연습 지갑을 모두 지울까요?')) await step('rehearse_reset', '지우는 중…', {}, () => '연습장을 비웠습니다.');
      })),
    busy, error, done);
  return { el, refresh };
}

export function miningScreen() {
  const power = h('input', { type: 'range', name: 'gpu-power', min: '40', max: '100', step: '1', value: '70' });
  const parts = [cardChoice(power), minerCard(power), incomeCard(), practiceCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'mining' }, h('h2', { text: '채굴' }), parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())), everyMs: 0 };
}
