// The assistant's screen: a question to Tavik, who reads only what the
// owner's data consent allows and may only prepare a screen the owner then
// confirms; the day's facts and a greeting; the consent itself; the record
// of every tool Tavik ran; the tools read one by one; any address at the
// public explorer; and the AI helpers that draft forms, a set-up chat, a
// roster read from a photo, a picture and promotion texts. Nothing here
// sends money, saves a form or issues anything: the owner does that on the
// screen each draft leads to.
import { invoke } from '../invoke.js';
import { Channel } from '../../assets/bridge.js';
import { tell } from '../events.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton, fileField } from '../controls.js';
import { commandCard as card } from './market.js';
import { pageStorage } from '../storage.js';
import { pickButton } from '../backup_pick.js';
import { PROVIDERS, providerLabel } from '../ai.js';
import { speakCard } from './voice.js';
import { answerLines } from './ai.js';
import { trackPassedOn } from '../passed_on.js';
import {
  toolLabel, toolFactsText, timeZoneMinutes, CONSENT_FIELDS, consentOf, auditRows, proposalView, dayLines, publicAddressLine,
  FILL_TASKS, fillRows, shopDraftOf, chatActions, ROSTER_FIELDS, rosterRows, PROMO_CHANNELS, PROMO_LANGUAGES,
  PROMO_TARGETS, pictureUrl, readAsDataUrl,
} from '../tavik.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const options = (pairs) => pairs.map(([value, text]) => h('option', { value, text }));

// A proposal or a chat action leads to the screen where the owner acts.
function leadTo(view, goTo, here) {
  if (view.focus) return here.focus(view.focus, view);
  if (view.draft) return goTo.open('shop').then(() => tell('shop-draft', view.draft));
  if (!view.go) return;
  goTo.open(view.go).then(() => view.prefill && tell('prefill-send', view.prefill));
}

function askCard(provider, goTo, here, afterRun) {
  const question = h('textarea', { name: 'tavik-question', rows: 3, placeholder: '예: 지갑 잔액 알려줘' });
  // What is pasted or dropped in goes to the core apart from what is typed.
  const passedOn = trackPassedOn(question);
  // What the owner said aloud lands in the question, to read before asking.
  const speak = speakCard((text) => {
    question.value = text;
    question.focus();
  });
  const busy = h('div');
  const progress = h('ol', { class: 'steps', 'data-progress': '' });
  const reply = h('p', { 'data-reply': '', hidden: true });
  const proposals = h('div', { class: 'actions', 'data-proposals': '' });
  const error = errorLine();

  async function ask(ev) {
    ev.preventDefault();
    fill(progress);
    fill(proposals);
    show(reply, '');
    // Each tool Tavik reads is told here as it starts.
    const channel = new Channel((name) => progress.append(h('li', { text: `${toolLabel(name)} 읽는 중` })));
    const asked = question.value;
    const pieces = passedOn.pieces();
    const got = await withSpinner(busy, '타빅이 생각하는 중…', () => invoke('tavik_agent_chat', {
      provider: provider.value, message: asked, tz: timeZoneMinutes(), progress: channel, pieces,
    }), error);
    await afterRun();
    if (!got) return;
    show(reply, String(got.reply ?? ''));
    for (const p of Array.isArray(got.prepared) ? got.prepared : []) {
      const view = proposalView(p, asked);
      proposals.append(h('p', { 'data-proposal': p.name, text: view.text }),
        view.go || view.focus ? h('button', { type: 'button', onclick: () => leadTo(view, goTo, here) }, '확인하러 가기') : null);
    }
  }

  const el = card('tavik_agent_chat', 'tavik-ask', h('h3', { text: '타빅에게 묻기' }),
    h('p', { class: 'muted', text: '타빅은 정보 동의에서 고른 것만 읽고, 돈을 보내거나 저장하지 않아요. 준비한 화면은 직접 확인해 주세요.' }),
    h('form', { class: 'stack', 'data-form': 'tavik-ask', onsubmit: ask },
      h('label', {}, '질문', question),
      h('div', { class: 'actions' }, commandButton('tavik_agent_chat', '묻기', () => {}, { type: 'submit' }))),
    speak.el, busy, progress, reply, proposals, error);
  return { el, refresh: async () => {} };
}

// The owner's question about their own shop, answered only from the day's
// facts the consent allows (the same ones 오늘 shows): advice, never an act.
function ownerAskCard(provider) {
  const question = h('textarea', { name: 'owner-question', rows: 2, placeholder: '예: 오늘 장사는 어땠어?' });
  const lines = answerLines('owner-answer');
  const busy = h('div');
  const error = errorLine();
  async function ask(ev) {
    ev.preventDefault();
    lines.tell('', '');
    // Without the day's facts the question is still answered, from nothing.
    const owner = await invoke('tavik_today', { tz: timeZoneMinutes() }).catch(() => null);
    const got = await withSpinner(busy, '답을 기다리는 중…', () => invoke('ai_ask_owner', {
      provider: provider.value, question: question.value, owner,
    }), error);
    if (got) lines.tell(String(got.text ?? ''), `답한 곳: ${providerLabel(got.provider)}`);
  }
  const el = card('ai_ask_owner', 'tavik-owner-ask', h('h3', { text: '가게에 대해 묻기' }),
    h('p', { class: 'muted', text: '오늘의 숫자 가운데 정보 동의에서 고른 것만 보고 답합니다. 이 질문으로는 아무것도 보내거나 바꾸지 않아요.' }),
    h('form', { class: 'stack', 'data-form': 'owner-ask', onsubmit: ask },
      h('label', {}, '질문', question),
      h('div', { class: 'actions' }, commandButton('ai_ask_owner', '묻기', () => {}, { type: 'submit' }))),
    busy, lines.els, error);
  return { el, refresh: async () => {} };
}

function todayCard(provider) {
  const lines = h('ul', { 'data-day': '' });
  const greeting = h('p', { 'data-greeting': '', hidden: true });
  const greetingWhy = h('p', { class: 'muted', 'data-greeting-why': '', hidden: true });
  const busy = h('div');
  const error = errorLine();
  const day = commandButton('tavik_today', '오늘 보기', async () => {
    const got = await withSpinner(busy, '오늘을 모으는 중…', () => invoke('tavik_today', { tz: timeZoneMinutes() }), error);
    if (got) fill(lines, dayLines(got).map((t) => h('li', { text: t })));
  });
  // The core only writes a sentence of its own; when it will not, the
  // page greets in its fixed words and says below, quietly, why these.
  const greet = commandButton('tavik_greeting', '인사 받기', async () => {
    show(greeting, '');
    show(greetingWhy, '');
    let why = null;
    const got = await withSpinner(busy, '인사를 받는 중…', () => invoke('tavik_greeting', { provider: provider.value, tz: timeZoneMinutes() })
      .catch((e) => {
        why = e;
        return null;
      }), error);
    show(greeting, typeof got === 'string' ? got : '안녕하세요, 타빅이에요. 무엇을 도와드릴까요?');
    if (why) showFailure(greetingWhy, why, { sayUnreachable: true, before: 'AI가 지은 인사가 아니라 정해진 인사예요. (', after: ')' });
  });
  const el = card('tavik_today', 'tavik-today', h('h3', { text: '오늘' }), lines, greeting, greetingWhy,
    h('div', { class: 'actions' }, day, greet), busy, error);
  return { el, refresh: async () => {} };
}

function consentCard(afterSave) {
  const boxes = Object.fromEntries(CONSENT_FIELDS.map(([k]) => [k, h('input', { type: 'checkbox', name: `consent-${k}` })]));
  const error = errorLine();
  const done = okLine();
  async function refresh() {
    try {
      const c = consentOf(await invoke('tavik_consent'));
      for (const [k] of CONSENT_FIELDS) boxes[k].checked = c[k];
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  async function save(ev) {
    ev.preventDefault();
    show(error, '');
    show(done, '');
    const consent = Object.fromEntries(CONSENT_FIELDS.map(([k]) => [k, boxes[k].checked]));
    try {
      await invoke('tavik_consent_save', { consent });
      show(done, '정보 동의를 저장했습니다.');
      await afterSave();
    } catch (e) {
      showFailure(error, e);
    }
  }
  const el = card('tavik_consent', 'tavik-consent', h('h3', { text: '정보 동의' }),
    h('p', { class: 'muted', text: '노드 상태, 체인 현황과 시세는 언제나 읽습니다. 안내를 읽었다고 표시한 뒤에는 아래에서 고른 것만 더 읽어요. 이름, 주소, 메모 같은 글은 읽지 않아요.' }),
    h('form', { class: 'stack', 'data-form': 'tavik-consent', onsubmit: save },
      CONSENT_FIELDS.map(([k, label]) => h('label', { class: 'inline' }, boxes[k], label)),
      h('div', { class: 'actions' }, commandButton('tavik_consent_save', '동의 저장', () => {}, { type: 'submit' }))),
    error, done);
  return { el, refresh };
}

function auditCard() {
  const rows = h('tbody');
  const error = errorLine();
  async function refresh() {
    try {
      const list = await invoke('tavik_audit');
      fill(rows, auditRows(list).map((r) => h('tr', {}, h('td', { text: r.at }), h('td', { 'data-tool': '', text: r.tool }), h('td', { text: r.result }))));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  const el = card('tavik_audit', 'tavik-audit', h('h3', { text: '타빅이 읽은 기록' }),
    h('p', { class: 'muted', text: '최근 200번까지 남습니다.' }),
    h('table', { class: 'txs' }, h('thead', {}, h('tr', {}, ['때', '도구', '결과'].map((t) => h('th', { text: t })))), rows), error);
  return { el, refresh };
}

function toolsCard(afterRun) {
  const list = h('div');
  const said = h('pre', { 'data-facts': '', hidden: true });
  const error = errorLine();
  async function refresh() {
    let specs;
    try {
      specs = await invoke('tavik_tool_registry');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    // Only the read tools run from here; the others only prepare a screen.
    fill(list, (Array.isArray(specs) ? specs : []).filter((s) => s && s.prepare_only === false).map((s) =>
      h('div', { class: 'actions', 'data-tool': s.name }, h('span', { text: toolLabel(s.name) }),
        commandButton('tavik_tool', '읽기', async () => {
          show(error, '');
          try {
            const facts = await invoke('tavik_tool', { name: s.name, args: {}, tz: timeZoneMinutes() });
            said.textContent = `${toolLabel(s.name)}: ${toolFactsText(s.name, facts)}`;
            said.hidden = false;
          } catch (e) {
            showFailure(error, e);
          }
          await afterRun();
        }, { class: 'small' }))));
  }
  const el = card('tavik_tool_registry', 'tavik-tools', h('h3', { text: '타빅의 도구' }),
    h('p', { class: 'muted', text: '타빅이 보는 그대로 읽어 봅니다. 읽을 때마다 기록에 남아요.' }), list, said, error);
  return { el, refresh };
}

function addressCard() {
  const address = h('input', { type: 'text', name: 'public-address', placeholder: 'R로 시작하는 주소', autocomplete: 'off' });
  const line = h('p', { 'data-said': '', hidden: true });
  const busy = h('div');
  const error = errorLine();
  async function look(ev) {
    ev.preventDefault();
    show(line, '');
    const got = await withSpinner(busy, '공개 조회처에 묻는 중…', () => invoke('tavik_public_address', { address: address.value }), error);
    if (got) show(line, publicAddressLine(got));
  }
  const el = card('tavik_public_address', 'tavik-address', h('h3', { text: '아무 주소나 잔액 보기' }),
    h('p', { class: 'muted', text: '이 지갑에 없는 주소도 공개 조회처에 물어봅니다.' }),
    h('form', { class: 'stack', 'data-form': 'public-address', onsubmit: look },
      h('label', {}, '주소', address),
      h('div', { class: 'actions' }, commandButton('tavik_public_address', '조회', () => {}, { type: 'submit' }))),
    busy, line, error);
  return { el, refresh: async () => {} };
}

function fillCard(provider, goTo) {
  const task = h('select', { name: 'fill-task' }, FILL_TASKS.map(([value, text]) => h('option', { value, text })));
  const input = h('textarea', { name: 'fill-input', rows: 3 });
  const sync = () => (input.placeholder = FILL_TASKS.find(([t]) => t === task.value)[2]);
  task.addEventListener('change', sync);
  sync();
  const result = h('div', { 'data-filled': '' });
  const busy = h('div');
  const error = errorLine();
  async function run(ev) {
    ev.preventDefault();
    fill(result);
    const which = task.value;
    const got = await withSpinner(busy, 'AI가 채우는 중…', () => invoke('ai_fill', { provider: provider.value, task: which, input: input.value }), error);
    if (got === undefined) return;
    const draft = shopDraftOf(which, got);
    fill(result, facts(fillRows(which, got)),
      draft ? h('div', { class: 'actions' }, h('button', { type: 'button', onclick: () => {
        goTo.open('shop').then(() => tell('shop-draft', draft));
      } }, '가게 화면에 넣기')) : null);
  }
  const el = card('ai_fill', 'ai-fill', h('h3', { text: 'AI로 양식 채우기' }),
    h('p', { class: 'muted', text: '적은 말로 초안을 채웁니다. 저장과 발행은 각 화면에서 직접 해 주세요.' }),
    h('form', { class: 'stack', 'data-form': 'ai-fill', onsubmit: run },
      h('label', {}, '무엇을', task), h('label', {}, '설명', input),
      h('div', { class: 'actions' }, commandButton('ai_fill', '채우기', () => {}, { type: 'submit' }))),
    busy, result, error);
  return { el, refresh: async () => {} };
}

function chatCard(provider, goTo, here) {
  const message = h('input', { type: 'text', name: 'chat-message', placeholder: '예: 오늘은 재료가 떨어져서 쉬어요' });
  const passedOn = trackPassedOn(message);
  const log = h('div', { 'data-chat': '' });
  const busy = h('div');
  const error = errorLine();
  // The conversation lives here; the core is sent its last turns each time.
  const history = [];
  async function send(ev) {
    ev.preventDefault();
    const text = message.value;
    const pieces = passedOn.pieces();
    let state = null;
    try {
      state = { shop: await invoke('shop_load') };
    } catch (_) {
      // Without a shop the chat still helps.
    }
    const got = await withSpinner(busy, '타빅이 생각하는 중…', () => invoke('ai_chat', {
      provider: provider.value, message: text, state, history: history.slice(-10), pieces,
    }), error);
    if (got === undefined) return;
    message.value = '';
    const reply = got && typeof got.reply === 'string' ? got.reply : '';
    history.push({ role: 'owner', text }, { role: 'tavik', text: reply });
    log.append(h('p', { class: 'muted', text: text }), h('p', { 'data-reply': '', text: reply }),
      ...chatActions(got, text).map((a) => h('div', { class: 'actions', 'data-action': '' }, h('span', { text: a.text }),
        a.go || a.draft || a.focus ? h('button', { type: 'button', class: 'small', onclick: () => leadTo(a, goTo, here) }, '하러 가기') : null)));
  }
  const el = card('ai_chat', 'ai-chat', h('h3', { text: '타빅과 가게 준비' }),
    h('p', { class: 'muted', text: '말로 가게를 준비합니다. 타빅이 채운 것은 초안이라 해당 화면에서 직접 저장해야 해요.' }),
    log,
    h('form', { class: 'stack', 'data-form': 'ai-chat', onsubmit: send },
      h('label', {}, '말하기', message),
      h('div', { class: 'actions' }, commandButton('ai_chat', '보내기', () => {}, { type: 'submit' }))),
    busy, error);
  return { el, refresh: async () => {} };
}

function rosterCard(provider) {
  const photo = h('input', { type: 'file', name: 'roster-photo', accept: 'image/png,image/jpeg' });
  const photoField = fileField(photo, { button: '사진 고르기', none: '고른 사진이 없습니다.' });
  const table = h('div', { 'data-roster': '' });
  const busy = h('div');
  const error = errorLine();
  async function read(ev) {
    ev.preventDefault();
    fill(table);
    show(error, '');
    const file = photo.files && photo.files[0];
    if (!file) return show(error, '명단 사진을 골라 주세요.');
    let image;
    try {
      image = await readAsDataUrl(file);
    } catch (e) {
      return showFailure(error, e);
    }
    const got = await withSpinner(busy, '명단을 읽는 중…', () => invoke('ai_read_image', { provider: provider.value, task: 'cert_roster_photo', image }), error);
    if (!got) return;
    const rows = rosterRows(got);
    fill(table,
      got.why ? h('p', { class: 'notice', text: got.why }) : null,
      rows.length ? h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, ROSTER_FIELDS.map(([, label]) => h('th', { text: label })))),
        h('tbody', {}, rows.map((r) => h('tr', { class: r.unsure ? 'unsure' : '', 'data-unsure': r.unsure ? 'true' : 'false' },
          r.cells.map((c) => h('td', { text: c })))))) : null,
      rows.some((r) => r.unsure) ? h('p', { class: 'muted', text: '표시한 줄은 이름이 흐릿했어요. 사진과 맞는지 꼭 확인해 주세요.' }) : null);
  }
  const el = card('ai_read_image', 'ai-roster', h('h3', { text: '명단 사진 읽기' }),
    h('p', { class: 'muted', text: '종이 명단 사진을 표로 옮깁니다. 증서를 만들기 전에 한 줄씩 확인해 주세요.' }),
    h('form', { class: 'stack', 'data-form': 'ai-roster', onsubmit: read },
      h('label', {}, '사진 (PNG, JPEG)', photoField.el),
      h('div', { class: 'actions' }, commandButton('ai_read_image', '읽기', () => {}, { type: 'submit' }))),
    busy, table, error);
  return { el, refresh: async () => {} };
}

function pictureCard() {
  const prompt = h('textarea', { name: 'picture-prompt', rows: 2, placeholder: '예: 가게 앞 따뜻한 조명의 원두 사진, 포스터용' });
  const prefer = h('select', { name: 'picture-prefer' }, options([['', 'Google 먼저'], ['openai', 'OpenAI 먼저']]));
  const img = h('img', { alt: '만든 그림', hidden: true, 'data-picture': '' });
  const path = h('input', { type: 'text', name: 'picture-path', placeholder: '저장할 파일 경로' });
  const saveBox = h('form', { class: 'stack', 'data-form': 'picture-save', hidden: true, onsubmit: save },
    h('label', {}, '파일', path, pickButton(path)),
    h('div', { class: 'actions' }, commandButton('image_save', '그림 저장', () => {}, { type: 'submit' })));
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  let picture = null;
  async function draw(ev) {
    ev.preventDefault();
    show(done, '');
    // Each picture is paid for with the owner's own key.
    if (!(await window.confirm('그림 한 장마다 AI 키로 요금이 나갑니다. 만들까요?'))) return;
    const got = await withSpinner(busy, '그림을 그리는 중…', () => invoke('ai_image', { prompt: prompt.value, prefer: prefer.value || null }), error);
    if (!got) return;
    picture = got;
    img.src = pictureUrl(got);
    img.hidden = false;
    saveBox.hidden = false;
  }
  async function save(ev) {
    ev.preventDefault();
    show(done, '');
    if (!picture) return;
    const got = await withSpinner(busy, '저장하는 중…', () => invoke('image_save', { path: path.value, b64: picture.b64 }), error);
    if (got) show(done, `저장했습니다: ${got.path}`);
  }
  const el = card('ai_image', 'ai-picture', h('h3', { text: '그림 만들기' }),
    h('form', { class: 'stack', 'data-form': 'ai-picture', onsubmit: draw },
      h('label', {}, '어떤 그림', prompt), h('label', {}, '먼저 물을 곳', prefer),
      h('div', { class: 'actions' }, commandButton('ai_image', '그림 만들기', () => {}, { type: 'submit' }))),
    busy, img, saveBox, error, done);
  return { el, refresh: async () => {}, prompt };
}

function promoCard(provider) {
  const language = h('select', { name: 'promo-language' }, options(PROMO_LANGUAGES));
  const target = h('select', { name: 'promo-target' }, options(PROMO_TARGETS));
  const request = h('textarea', { name: 'promo-request', rows: 2, placeholder: '예: 오늘 특가 라떼를 알리고 싶어요' });
  const drafts = h('div', { 'data-drafts': '' });
  const busy = h('div');
  const error = errorLine();
  async function write(ev) {
    ev.preventDefault();
    fill(drafts);
    const got = await withSpinner(busy, '홍보 글을 쓰는 중…', () => invoke('ai_promo', {
      provider: provider.value, language: language.value, request: request.value, target: target.value || null,
    }), error);
    if (!got) return;
    fill(drafts, PROMO_CHANNELS.map(([k, label]) => h('label', { 'data-channel': k }, label,
      h('textarea', { readonly: true, rows: 4, text: String(got[k] ?? '') }))));
  }
  const el = card('ai_promo', 'ai-promo', h('h3', { text: '홍보 글 초안' }),
    h('p', { class: 'muted', text: '네 곳에 올릴 글을 씁니다. 올리는 것은 직접 해 주세요. 오늘 사용량을 한 번 씁니다.' }),
    h('form', { class: 'stack', 'data-form': 'ai-promo', onsubmit: write },
      h('label', {}, '언어', language), h('label', {}, '무엇을', target), h('label', {}, '요청', request),
      h('div', { class: 'actions' }, commandButton('ai_promo', '글 쓰기', () => {}, { type: 'submit' }))),
    busy, drafts, error);
  return { el, refresh: async () => {}, request };
}

export function tavikScreen({ goTo } = {}) {
  const PROVIDER_CHOICE = 'quillstone.tavik.provider';
  const storage = pageStorage();
  const provider = h('select', { name: 'tavik-provider' }, options(PROVIDERS));
  provider.value = storage.getItem(PROVIDER_CHOICE) || 'anthropic';
  provider.addEventListener('change', () => storage.setItem(PROVIDER_CHOICE, provider.value));

  const audit = auditCard();
  const picture = pictureCard();
  const promo = promoCard(provider);
  // Cards of this screen a proposal or a chat action leads to.
  const here = {
    focus(which, view) {
      const target = which === 'promo' ? promo : picture;
      if (which === 'picture' && view.prompt) picture.prompt.value = view.prompt;
      target.el.scrollIntoView({ block: 'center' });
      (which === 'promo' ? promo.request : picture.prompt).focus();
    },
  };
  const parts = [
    askCard(provider, goTo, here, () => audit.refresh()),
    ownerAskCard(provider),
    todayCard(provider),
    consentCard(() => audit.refresh()),
    audit,
    toolsCard(() => audit.refresh()),
    addressCard(),
    fillCard(provider, goTo),
    chatCard(provider, goTo, here),
    rosterCard(provider),
    picture,
    promo,
  ];
  const el = h('section', { class: 'screen', 'data-screen': 'tavik' }, h('h2', { text: '타빅' }),
    h('label', { class: 'inline' }, '물어볼 AI', provider),
    h('div', { class: 'grid' }, parts.map((p) => p.el)));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())), everyMs: 0 };
}
