// The AI screen: the providers' keys (saved to the desktop's secret store,
// or with the owner's consent to this computer's encrypted file), a check
// of each provider's connection, the owner's own OpenAI-compatible server,
// the model each provider is asked with and the order in which providers
// answer customers and the owner. A pasted key leaves its field once it is
// saved (a failed save keeps it there to try again); the screen never shows
// more than its last four characters. A customer's question can be tried
// here as the shop's page would answer it, and one owner question put to
// two providers at once.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import {
  PROVIDERS, providerLabel, keyRows, connectionAdvice, modelRows, moveInOrder, answeredByLine, debateSides,
} from '../ai.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });

// `say` gives the page's own words for a failure, or undefined for the
// core's.
async function attempt(errorEl, work, say = () => undefined) {
  show(errorEl, '');
  try {
    return { value: await work() };
  } catch (e) {
    showFailure(errorEl, e, say(e));
    return null;
  }
}

// The desktop's secret store not running: the core's failure of kind
// Unavailable from the key store (its text, "key-store:" and its JSON, is
// the core's record of the step).
const NO_SECRET_STORE = '이 컴퓨터에서는 보안 저장소를 쓸 수 없어 키를 저장하지 못했습니다.';
const sayStore = (hint) => (failure) => (failure.kind === 'Unavailable'
  ? (hint ? `${NO_SECRET_STORE} ${hint}` : NO_SECRET_STORE)
  : undefined);

function keysCard() {
  const rows = h('tbody');
  const warning = h('p', { class: 'notice', hidden: true });
  const error = errorLine();
  const done = okLine();
  // Each form says its own failure beside it.
  const keyError = errorLine();
  const customError = errorLine();
  const provider = h('select', { name: 'ai-provider' }, PROVIDERS.map(([value, text]) => h('option', { value, text })));
  const key = h('input', { type: 'password', name: 'ai-key', autocomplete: 'off', spellcheck: false });
  const consent = h('input', { type: 'checkbox', name: 'ai-device-consent' });

  async function refresh() {
    let status;
    try {
      status = await invoke('api_key_status');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    show(warning, status && status.warning ? status.warning : '');
    rows.replaceChildren(...keyRows(status).map((r) => {
      const said = h('td', { 'data-said': '' });
      return h('tr', { 'data-provider': r.id },
        h('td', { text: r.label }),
        h('td', { 'data-state': '', text: r.state }),
        h('td', { class: 'muted', text: r.where }),
        h('td', {},
          commandButton('ai_check_connection', '연결 확인', async () => {
            said.textContent = '확인 중…';
            const got = await attempt(error, () => invoke('ai_check_connection', { provider: r.id }));
            said.textContent = got ? connectionAdvice(got.value) : '';
          }, { class: 'small' }),
          r.inDeviceFile ? commandButton('move_api_key_to_keychain', '보안 저장소로 옮기기', () => act(
            () => invoke('move_api_key_to_keychain', { provider: r.id }), '보안 저장소로 옮겼습니다.'), { class: 'small' }) : null,
          r.hasKey || r.id === 'custom' ? commandButton('delete_api_key', '지우기', async () => {
            if (await window.confirm(`${r.label}의 키를 이 컴퓨터에서 지울까요?`)) {
              await act(() => invoke('delete_api_key', { provider: r.id }), '지웠습니다.');
            }
          }, { class: 'small' }) : null),
        said);
    }));
  }

  // Whether the work went through.
  async function act(work, text, errorEl = error, say = undefined) {
    show(done, '');
    for (const el of [error, keyError, customError]) show(el, '');
    const got = await attempt(errorEl, work, say);
    if (got) show(done, got.value && got.value.warning ? `${text} ${got.value.warning}` : text);
    await refresh();
    return got !== null;
  }

  async function save(ev) {
    ev.preventDefault();
    const args = { provider: provider.value, key: key.value };
    const saved = consent.checked
      ? await act(() => invoke('save_device_api_key', { ...args, consent: true, custom: null }), '이 컴퓨터의 암호화 파일에 저장했습니다.', keyError)
      : await act(() => invoke('save_api_key', args), '보안 저장소에 저장했습니다.', keyError,
        sayStore('암호화 파일에 두는 데 동의하는 칸에 표시하고 다시 저장해 주세요.'));
    if (saved) key.value = '';
  }

  // The owner's own server: an OpenAI-compatible address, its model and an
  // optional key.
  const custom = {
    label: h('input', { type: 'text', name: 'custom-label', placeholder: '이름' }),
    baseUrl: h('input', { type: 'text', name: 'custom-base-url', placeholder: 'https://…/v1' }),
    model: h('input', { type: 'text', name: 'custom-model', placeholder: '모델' }),
    key: h('input', { type: 'password', name: 'custom-key', autocomplete: 'off', spellcheck: false, placeholder: '키 (없으면 비워 두기)' }),
  };
  async function saveCustom(ev) {
    ev.preventDefault();
    const args = { label: custom.label.value, baseUrl: custom.baseUrl.value, model: custom.model.value, key: custom.key.value };
    if (await act(() => invoke('save_custom_provider', args), '직접 지정한 서버를 저장했습니다.', customError, sayStore(''))) {
      custom.key.value = '';
    }
  }

  const el = card('api_key_status', 'ai-keys', h('h3', { text: 'AI 키' }),
    h('p', { class: 'muted', text: '키는 이 컴퓨터의 보안 저장소에 둡니다. 화면에는 끝 네 글자만 보입니다.' }),
    warning,
    h('table', { class: 'txs' }, h('thead', {}, h('tr', {}, ['회사', '키', '보관', '', ''].map((t) => h('th', { text: t })))), rows),
    h('form', { class: 'stack', 'data-form': 'ai-key', onsubmit: save },
      h('label', {}, '회사', provider),
      h('label', {}, '키', key),
      h('label', { class: 'inline' }, consent, '보안 저장소를 쓸 수 없어 이 컴퓨터의 암호화 파일에 두는 데 동의합니다'),
      h('div', { class: 'actions' }, commandButton('save_api_key', '키 저장', () => {}, { type: 'submit' })), keyError),
    h('form', { class: 'stack', 'data-form': 'ai-custom', onsubmit: saveCustom },
      h('h4', { text: '직접 지정한 서버' }),
      h('label', {}, '이름', custom.label), h('label', {}, '주소', custom.baseUrl),
      h('label', {}, '모델', custom.model), h('label', {}, '키', custom.key),
      h('div', { class: 'actions' }, commandButton('save_custom_provider', '서버 저장', () => {}, { type: 'submit' })), customError),
    error, done);
  return { el, refresh };
}

function modelsCard() {
  const list = h('div');
  const error = errorLine();
  const done = okLine();

  async function refresh() {
    let settings;
    try {
      settings = await invoke('model_settings');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    fill(list, ...modelRows(settings).map((r) => {
      const input = h('input', { type: 'text', name: 'model', value: r.model, placeholder: r.fallback, 'aria-label': r.label });
      return h('div', { class: 'actions', 'data-model': r.id }, h('span', { text: r.label }), input,
        commandButton('save_model', '저장', async () => {
          show(done, '');
          const got = await attempt(error, () => invoke('save_model', { provider: r.id, model: input.value }));
          if (got) show(done, `${r.label}: ${input.value.trim() || r.fallback}`);
        }, { class: 'small' }));
    }));
  }

  const fetchNewest = commandButton('ai_models_refresh', '최신 모델 알아보기', async () => {
    show(done, '');
    if (await attempt(error, () => invoke('ai_models_refresh'))) show(done, '키가 있는 회사의 최신 모델을 알아 두었습니다.');
    await refresh();
  });

  const el = card('model_settings', 'ai-models', h('h3', { text: 'AI 모델' }),
    h('p', { class: 'muted', text: '비워 두면 기본 모델로 묻습니다.' }), list,
    h('div', { class: 'actions' }, fetchNewest), error, done);
  return { el, refresh };
}

function orderCard() {
  const error = errorLine();
  const done = okLine();
  const lists = { customer: h('ol', { 'data-order': 'customer' }), owner: h('ol', { 'data-order': 'owner' }) };
  const orders = { customer: [], owner: [] };

  function draw(who) {
    fill(lists[who], ...orders[who].map((id, i) => h('li', { 'data-provider': id }, providerLabel(id), ' ',
      h('button', { type: 'button', class: 'small', 'aria-label': '위로', onclick: () => move(who, i, -1) }, '↑'),
      h('button', { type: 'button', class: 'small', 'aria-label': '아래로', onclick: () => move(who, i, 1) }, '↓'))));
  }
  function move(who, i, step) {
    orders[who] = moveInOrder(orders[who], i, step);
    draw(who);
  }
  function take(answer) {
    for (const who of ['customer', 'owner']) {
      orders[who] = answer && answer[who] && Array.isArray(answer[who].order) ? answer[who].order.slice() : [];
      draw(who);
    }
  }

  async function refresh() {
    try {
      take(await invoke('ai_order_read'));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  const saveButton = (who, label) => commandButton('ai_order_save', label, async () => {
    show(done, '');
    const got = await attempt(error, () => invoke('ai_order_save', { customer: who === 'customer', order: orders[who] }));
    if (got) {
      take(got.value);
      show(done, '순서를 저장했습니다.');
    }
  }, { 'data-save': who });

  const el = card('ai_order_read', 'ai-order', h('h3', { text: 'AI에게 묻는 순서' }),
    h('p', { class: 'muted', text: '앞의 회사가 답하지 못하면 다음 회사에게 묻습니다.' }),
    h('h4', { text: '손님 질문' }), lists.customer, h('div', { class: 'actions' }, saveButton('customer', '손님 순서 저장')),
    h('h4', { text: '사장님 질문' }), lists.owner, h('div', { class: 'actions' }, saveButton('owner', '사장님 순서 저장')),
    error, done);
  return { el, refresh };
}

// An answer's two lines, the answer and who gave it (`data-<name>`).
export function answerLines(name) {
  const answer = h('p', { [`data-${name}`]: '', hidden: true });
  const by = h('p', { class: 'muted', 'data-answered-by': '', hidden: true });
  return {
    els: [answer, by],
    tell(text, who) {
      show(answer, text);
      show(by, who);
    },
  };
}

// A customer's question answered from the shop's saved information, by the
// provider chosen or, when it cannot, by the next of the customer order.
function customerQuestionCard() {
  const provider = h('select', { name: 'ask-provider' }, PROVIDERS.map(([value, text]) => h('option', { value, text })));
  const question = h('textarea', { name: 'ask-question', rows: 2, placeholder: '예: 주차할 곳이 있나요?' });
  const inTurn = h('input', { type: 'checkbox', name: 'ask-in-turn', checked: true });
  const lines = answerLines('answer');
  const busy = h('div');
  const error = errorLine();

  async function ask(ev) {
    ev.preventDefault();
    lines.tell('', '');
    // Without a saved shop the question is still answered, from nothing.
    const shopContext = await invoke('shop_load').catch(() => null);
    const args = { provider: provider.value, question: question.value, shopContext };
    if (!inTurn.checked) {
      const got = await withSpinner(busy, 'AI가 답하는 중…', () => invoke('ai_answer', args), error);
      if (typeof got === 'string') lines.tell(got, `답한 곳: ${providerLabel(provider.value)}`);
      return;
    }
    const got = await withSpinner(busy, 'AI가 답하는 중…', () => invoke('ai_answer_any', args), error);
    if (got) lines.tell(String(got.text ?? ''), answeredByLine(got));
  }

  const el = card('ai_answer_any', 'ai-customer-question', h('h3', { text: '손님 질문 미리 해 보기' }),
    h('p', { class: 'muted', text: '가게 화면에 저장한 정보로 손님에게 하듯 답합니다. 오늘 사용량은 쓰지 않습니다.' }),
    h('form', { class: 'stack', 'data-form': 'ai-customer-question', onsubmit: ask },
      h('label', {}, '먼저 물을 곳', provider),
      h('label', {}, '손님 질문', question),
      h('label', { class: 'inline' }, inTurn, '답하지 못하면 손님 순서대로 다음 회사에 묻기'),
      h('div', { class: 'actions' }, commandButton('ai_answer', '물어보기', () => {}, { type: 'submit' }))),
    busy, lines.els, error);
  return { el, refresh: async () => {} };
}

// One owner question to the first two providers of the owner order, side
// by side; one side failing leaves the other's answer.
function debateCard() {
  const question = h('textarea', { name: 'debate-question', rows: 2, placeholder: '예: 겨울에 영업시간을 줄일까요?' });
  const sides = h('div', { class: 'grid', 'data-debate': '' });
  const busy = h('div');
  const error = errorLine();

  async function ask(ev) {
    ev.preventDefault();
    fill(sides);
    const got = await withSpinner(busy, '두 곳에 묻는 중…', () => invoke('ai_debate', { question: question.value }), error);
    if (!got) return;
    fill(sides, debateSides(got).map((s) => h('div', { class: s.failed ? 'card error' : 'card', 'data-side': s.side },
      h('h4', { text: s.label }), h('p', { 'data-said': '', text: s.text }))));
  }

  const el = card('ai_debate', 'ai-debate', h('h3', { text: '두 AI의 의견' }),
    h('p', { class: 'muted', text: '사장님 순서의 앞 두 곳에 같은 질문을 하고 답을 나란히 보여 줍니다. 각 답은 반대 의견 한 가지로 끝납니다.' }),
    h('form', { class: 'stack', 'data-form': 'ai-debate', onsubmit: ask },
      h('label', {}, '질문', question),
      h('div', { class: 'actions' }, commandButton('ai_debate', '두 곳에 묻기', () => {}, { type: 'submit' }))),
    busy, sides, error);
  return { el, refresh: async () => {} };
}

export function aiScreen() {
  const parts = [keysCard(), modelsCard(), orderCard(), customerQuestionCard(), debateCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'ai' }, h('h2', { text: 'AI' }), parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())), everyMs: 0 };
}
