// The shop screen: the set-up checklist first, then the profile, the menu
// with its stock and prices in RVN, the opening hours, the phone server
// with its QR code, addresses and phones, and the cards below: the
// customers' colours, table QR codes, the shop on the chain, assets sold
// over the phone pages and the till's payment check.
import { invoke, commands } from '../invoke.js';
import { hear } from '../events.js';
import { h, show, facts, fill, stepNote, stepsOver } from '../dom.js';
import { qrImageSrc } from '../pairing.js';
import { showFailure, failureWords, failureLine } from '../failure.js';
import { withSpinner, askLine } from '../busy.js';
import { commandButton } from '../controls.js';
import { count, rvn, money } from '../format.js';
import { readNumber } from '../send.js';
import { WEEKDAYS, hoursForm, readHours, dayEffect, hoursUnset, HOURS_UNSET_TEXT, readMenu, menuForm, checklistSteps, checklistHeadline, STEP_STATES, SHOP_AI_CHOICE, loopbackNote } from '../shop.js';
import { rvnFor, quoteLine } from '../shop_more.js';
import { rateRefusedLines } from '../orders.js';
import { shopPhones } from './shop_phones.js';
import { shopRoles } from './shop_roles.js';
import { shopLook } from './shop_look.js';
import { shopTables } from './shop_tables.js';
import { shopChain } from './shop_chain.js';
import { shopOffer } from './shop_offer.js';
import { shopCounter } from './shop_counter.js';
import { shopRelay } from './shop_relay.js';
import { shopPrices } from './shop_prices.js';
import { shopKeys } from './shop_keys.js';
import { serviceHealthCard } from './health.js';
import { commandCard } from './market.js';
import { pageStorage } from '../storage.js';
import { PROVIDERS, providerLabel } from '../ai.js';

// How often the screen, while shown, reads whether orders are refused for
// want of a rate (the rest is read when it opens).
const REFUSED_POLL_MS = 5000;

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });


// The profile's own texts the screen edits; every other member is kept.
const PROFILE_FIELDS = [
  ['name', '가게 이름'],
  ['description', '소개'],
  ['address', '주소'],
  ['phone', '전화'],
];

// A link that opens a role's screen with its key: hidden behind a button,
// shown until hidden again.
function secretLink(label, url) {
  const box = h('p', { 'data-secret': label });
  const hide = () => fill(box, `${label}: `, url
    ? h('button', { type: 'button', class: 'small', onclick: reveal }, '주소 보기')
    : '—');
  function reveal() {
    fill(box, `${label}: `, h('span', { class: 'address', 'data-url': url, text: url }), ' ',
      h('button', { type: 'button', class: 'small', onclick: hide }, '가리기'));
  }
  hide();
  return box;
}

// The menu row's field a drafted change fills.
const MENU_DRAFT_INPUTS = {
  name: 'item-name', price: 'item-price', stock: 'item-stock', pass_months: 'item-pass-months', pass_days: 'item-pass-days',
};

export function shopScreen({ goTo } = {}) {
  let profile = {};

  // --- the set-up checklist
  const checklist = h('div');
  const checklistCard = h('div', { class: 'card', id: 'shop-setup', hidden: true }, h('h3', { text: '가게 준비' }), checklist);
  // A step on this screen scrolls to its card; any other opens its screen.
  function goStep(s) {
    if (s.go !== 'shop') return goTo.open(s.go);
    if (s.key === 'asset') return chain.focusName();
    (s.key === 'shop' ? serverCard : profileCard).scrollIntoView({ block: 'center' });
  }
  async function loadChecklist() {
    if (!commands.usable('shop_setup')) return;
    try {
      const [a, check] = await Promise.all([invoke('shop_setup'), commands.usable('address_check') ? invoke('address_check').catch(() => null) : null]);
      const serving = Boolean(check && typeof check.printed === 'string' && check.printed !== '');
      const steps = checklistSteps(a, (page) => page === 'shop' || (goTo && goTo.has(page)), { serving });
      checklistCard.hidden = false;
      const headline = checklistHeadline(steps);
      fill(checklist,
        h('p', { class: headline.kind, 'data-part': 'headline', text: headline.text }),
        h('ol', { class: 'steps' }, steps.map((s) =>
          h('li', { class: `step ${s.state}${s.next ? ' next' : ''}`, 'data-step': s.key },
            h('strong', { text: s.title }), ` · ${STEP_STATES[s.state]}`,
            s.why ? h('p', { class: 'muted', text: s.why }) : null,
            s.note ? h('p', { text: s.note }) : null,
            s.go ? h('button', { type: 'button', 'data-go': s.go, onclick: () => goStep(s) }, '하러 가기') : null))));
    } catch (e) {
      checklistCard.hidden = e.notFound;
      fill(checklist, failureLine(e));
    }
  }

  // --- the profile
  const profileInputs = Object.fromEntries(PROFILE_FIELDS.map(([k]) =>
    [k, k === 'description' ? h('textarea', { name: k, rows: 3 }) : h('input', { type: 'text', name: k, autocomplete: 'off' })]));
  const profileError = errorLine();
  const profileDone = okLine();
  async function saveProfile(ev) {
    ev.preventDefault();
    const next = { ...profile };
    for (const [k] of PROFILE_FIELDS) next[k] = profileInputs[k].value.trim();
    if (await save(next, profileError, profileDone)) stepNote(profileDone, '가게 정보를 저장했습니다.', 'saved');
  }
  const profileCard = h('div', { class: 'card' }, h('h3', { text: '가게 정보' }),
    h('form', { class: 'stack', onsubmit: saveProfile, 'data-form': 'profile' },
      PROFILE_FIELDS.map(([k, label]) => h('label', {}, label, profileInputs[k])),
      h('div', { class: 'actions' }, commandButton('shop_save', '저장', () => {}, { type: 'submit' })),
      profileError, profileDone));

  // Saves the whole profile and reads it back, so the screen shows what
  // the core kept (the live stock, say).
  async function save(next, errorEl, doneEl) {
    show(errorEl, '');
    stepNote(doneEl, '', '');
    try {
      await invoke('shop_save', { shop: next });
      await loadProfile();
      await publish();
      return true;
    } catch (e) {
      showFailure(errorEl, e);
      return false;
    }
  }

  // The phone server keeps its own copy of the profile from its start:
  // every save is handed to it so the phones see what was saved, with the
  // AI the owner chose to answer customers ('' keeps answers off).
  async function publish() {
    if (!commands.usable('publish_shop')) return;
    await invoke('publish_shop', { shop: profile, aiProvider: aiPick.value });
  }

  // --- the AI that answers customers' questions. The server forgets the
  // choice when the program stops; the page keeps it and hands it over
  // again once the profile is read after a start.
  const AI_CHOICE = SHOP_AI_CHOICE;
  const storage = pageStorage();
  const aiPick = h('select', { name: 'shop-ai' }, h('option', { value: '', text: '끄기' }),
    PROVIDERS.map(([value, text]) => h('option', { value, text })));
  aiPick.value = storage.getItem(AI_CHOICE) || '';
  let aiHandedOver = false;
  const aiError = errorLine();
  const aiDone = okLine();
  aiPick.addEventListener('change', async () => {
    storage.setItem(AI_CHOICE, aiPick.value);
    show(aiError, '');
    show(aiDone, '');
    try {
      await publish();
      stepNote(aiDone, aiPick.value ? `손님 질문에 답하는 AI: ${providerLabel(aiPick.value)}` : '손님 질문 자동 응대를 껐습니다.', 'saved');
    } catch (e) {
      showFailure(aiError, e);
    }
  });
  const aiCard = commandCard('publish_shop', 'shop-ai', h('h3', { text: '손님 질문 자동 응대' }),
    h('p', { class: 'muted', text: '고른 AI가 손님 휴대폰에서 온 질문에 답합니다. 키는 AI 화면에서 저장합니다.' }),
    h('label', {}, 'AI', aiPick), aiError, aiDone);

  // --- the menu and its stock
  const menuBody = h('tbody');
  const menuError = errorLine();
  const menuDone = okLine();
  const unsold = h('p', { class: 'notice', hidden: true });
  // The price of a row in the shop's currency, or in RVN: an RVN price is
  // ordered from the phones without any price service.
  function currencyPick(chosen) {
    const codes = ['', 'RVN'];
    if (chosen && !codes.includes(chosen)) codes.push(chosen);
    const pick = h('select', { name: 'item-currency', 'aria-label': '통화' },
      codes.map((c) => h('option', { value: c, text: c || currency.textContent || 'KRW' })));
    pick.value = chosen || '';
    return pick;
  }
  function menuRow(r = { name: '', price: '', currency: '', stock: '', passMonths: '', passDays: '' }) {
    const tr = h('tr', { class: 'menu-row' },
      h('td', {}, h('input', { type: 'text', name: 'item-name', value: r.name, 'aria-label': '이름' })),
      h('td', {}, h('input', { type: 'text', name: 'item-price', inputmode: 'decimal', value: r.price, 'aria-label': '가격' }),
        currencyPick(r.currency)),
      h('td', {}, h('input', { type: 'text', name: 'item-stock', inputmode: 'numeric', value: r.stock, placeholder: '제한 없음', 'aria-label': '재고' }),
        h('div', { class: 'muted', 'data-left': '' })),
      h('td', { class: 'pass' },
        h('input', { type: 'text', name: 'item-pass-months', inputmode: 'numeric', value: r.passMonths || '', size: 3, placeholder: '0', 'aria-label': '이용권 개월' }), '개월 ',
        h('input', { type: 'text', name: 'item-pass-days', inputmode: 'numeric', value: r.passDays || '', size: 3, placeholder: '0', 'aria-label': '이용권 일' }), '일'),
      h('td', { class: 'num muted', 'data-rvn': '' }),
      h('td', {}, h('button', { type: 'button', class: 'small', onclick: () => tr.remove() }, '빼기')));
    tr.stockSeen = r.stockSeen;
    tr.extra = r.extra;
    const priceInput = tr.querySelector('[name="item-price"]');
    priceInput.addEventListener('change', () => quoteRow(tr));
    tr.querySelector('[name="item-currency"]').addEventListener('change', () => quoteRow(tr));
    return tr;
  }
  // The RVN of every row at the rate the owner asked for; once shown, a
  // price typed afresh is quoted by the core at once. Asked, not read on
  // every opening: the rate comes from the exchanges.
  let rate = null;
  const rateLine = h('p', { class: 'muted', 'data-rate': '' });
  const priceOf = (tr) => {
    const n = readNumber(tr.querySelector('[name="item-price"]').value, 8);
    return n.ok ? n.value : NaN;
  };
  const inRvn = (tr) => tr.querySelector('[name="item-currency"]').value === 'RVN';
  function estimateRows() {
    for (const tr of menuBody.querySelectorAll('tr')) {
      if (inRvn(tr)) {
        tr.querySelector('[data-rvn]').textContent = priceOf(tr) > 0 ? rvn(priceOf(tr)) : '';
        continue;
      }
      const v = rate ? rvnFor(priceOf(tr), rate.rate) : null;
      tr.querySelector('[data-rvn]').textContent = v === null ? '' : `≈ ${rvn(v)}`;
    }
  }
  // Only the newest ask draws: one the owner stopped, or asked again over,
  // answers into nothing.
  let rateAsk = 0;
  async function loadRate(mine) {
    let got = null;
    let failure = null;
    try {
      got = await invoke('rvn_rate', { currency: currency.textContent });
    } catch (e) {
      failure = e;
    }
    if (mine !== rateAsk) return null;
    rate = got;
    if (got) rateLine.textContent = `지금 시세: 1 RVN ≈ ${money(got.rate, currency.textContent)}${got.unstable === true ? ' (출렁이는 중)' : ''}`;
    else rateLine.replaceChildren(failure.notFound ? '' : failureWords(failure, { before: '시세를 읽지 못했습니다: ', after: ' 시세를 묻는 곳은 아래 「시세를 묻는 곳」에서 바꿀 수 있습니다.' }));
    estimateRows();
    return rate !== null;
  }
  // The phones' orders refused for want of a rate, as the board says them;
  // followed while the screen is shown, so the line goes once a rate is in.
  const rateRefused = h('div', { class: 'notice', 'data-note': 'rate-refused', hidden: true });
  async function loadRefused() {
    if (!commands.usable('order_states')) return;
    let lines = [];
    try {
      const states = await invoke('order_states');
      lines = rateRefusedLines(states && states.rate_refused);
    } catch (_) {
      return;
    }
    if (rateRefused.dataset.said === lines.join('\n')) return;
    rateRefused.dataset.said = lines.join('\n');
    fill(rateRefused, lines.map((text) => h('p', { text })));
    rateRefused.hidden = !lines.length;
  }
  const rateAsked = askLine();
  async function askRate() {
    const mine = ++rateAsk;
    rateAsked.asking(() => {
      rateAsk++;
      rateAsked.stopped();
    });
    const ok = await loadRate(mine);
    if (ok !== null) rateAsked.answered(ok);
    if (ok) await loadRefused();
  }
  async function quoteRow(tr) {
    const cell = tr.querySelector('[data-rvn]');
    const price = priceOf(tr);
    if (inRvn(tr)) return (cell.textContent = price > 0 ? rvn(price) : '');
    if (!rate || !(price > 0) || !commands.usable('quote_price')) return (cell.textContent = '');
    try {
      const q = await invoke('quote_price', { amount: price, currency: currency.textContent, nowUnix: Math.floor(Date.now() / 1000) });
      cell.textContent = quoteLine(q);
    } catch (e) {
      cell.replaceChildren(e.notFound ? '' : failureWords(e));
    }
  }
  // What the held orders leave of each counted item.
  async function loadLeft() {
    if (!Array.isArray(profile.menu) || !profile.menu.length || !commands.usable('stock_left')) return;
    try {
      const left = await invoke('stock_left', { menu: profile.menu, nowUnix: Math.floor(Date.now() / 1000) });
      for (const tr of menuBody.querySelectorAll('tr')) {
        const name = tr.querySelector('[name="item-name"]').value.trim();
        const n = left && typeof left === 'object' ? left[name] : undefined;
        tr.querySelector('[data-left]').textContent = Number.isInteger(n) && n !== tr.stockSeen ? `주문 빼고 ${count(n)}개 남음` : '';
      }
    } catch (_) {
      // The typed stock is still shown.
    }
  }
  async function saveMenu(ev) {
    ev.preventDefault();
    const rows = [...menuBody.querySelectorAll('tr')].map((tr) => ({
      name: tr.querySelector('[name="item-name"]').value,
      price: tr.querySelector('[name="item-price"]').value,
      currency: tr.querySelector('[name="item-currency"]').value,
      stock: tr.querySelector('[name="item-stock"]').value,
      stockSeen: tr.stockSeen,
      passMonths: tr.querySelector('[name="item-pass-months"]').value,
      passDays: tr.querySelector('[name="item-pass-days"]').value,
      extra: tr.extra,
    }));
    const r = readMenu(rows);
    if (r.error) return show(menuError, r.error);
    if (await save({ ...profile, menu: r.items }, menuError, menuDone)) stepNote(menuDone, '메뉴를 저장했습니다.', 'saved');
  }
  const currency = h('span');
  const menuCard = h('div', { class: 'card wide' }, h('h3', { text: '메뉴와 재고' }),
    h('form', { onsubmit: saveMenu, 'data-form': 'menu' },
      h('table', { class: 'txs menu' },
        h('thead', {}, h('tr', {}, h('th', { text: '이름' }), h('th', { text: '가격' }), h('th', { text: '재고' }), h('th', { text: '이용권 (산 날부터)' }), h('th', { text: 'RVN' }), h('th'))),
        menuBody),
      rateRefused, rateLine, rateAsked.el,
      h('p', { class: 'muted', text: '가격을 RVN으로 적은 메뉴는 시세 없이도 손님 폰으로 주문받습니다. 다른 돈으로 적은 메뉴는 주문 때 시세를 물어야 해서 인터넷이 필요합니다.' }),
      h('p', { class: 'muted', text: '이용권 기간을 적은 메뉴는 결제되면 그 기간의 이용권이 나갑니다. 음식·음료는 비워 두세요.' }),
      unsold,
      h('div', { class: 'actions' },
        h('button', { type: 'button', onclick: () => menuBody.append(menuRow()) }, '메뉴 더하기'),
        commandButton('rvn_rate', 'RVN 값 보기', askRate),
        commandButton('shop_save', '메뉴 저장', () => {}, { type: 'submit' })),
      menuError, menuDone));

  // What the assistant drafted for these forms goes into the fields once
  // the profile's own load (if one is under way) is in; never saved here.
  let draft = null;
  let profileLoad = Promise.resolve();
  function applyDraft() {
    if (!draft) return;
    const d = draft;
    draft = null;
    for (const [k, v] of Object.entries(d.profile || {})) if (profileInputs[k] && typeof v === 'string') profileInputs[k].value = v;
    const items = Array.isArray(d.menu) ? d.menu : [];
    // The menu's rows as it was loaded: a change or removal names one by
    // its place there.
    const rows = [...menuBody.querySelectorAll('tr')];
    let menuDrafted = false;
    for (const c of Array.isArray(d.menuSet) ? d.menuSet : []) {
      const input = rows[c.index] && rows[c.index].querySelector(`[name="${MENU_DRAFT_INPUTS[c.field]}"]`);
      if (!input) continue;
      input.value = String(c.value ?? '');
      if (c.field === 'price') quoteRow(rows[c.index]);
      menuDrafted = true;
    }
    for (const i of Array.isArray(d.menuRemove) ? d.menuRemove : []) {
      if (!rows[i]) continue;
      rows[i].remove();
      menuDrafted = true;
    }
    if (d.menuClear === true) {
      menuBody.replaceChildren(menuRow());
      menuDrafted = true;
    }
    if (items.length) {
      for (const tr of [...menuBody.querySelectorAll('tr')]) if (!tr.querySelector('[name="item-name"]').value.trim()) tr.remove();
      for (const it of items) menuBody.append(menuRow({ name: String(it.name ?? ''), price: String(it.price ?? ''), currency: '', stock: '' }));
      menuDrafted = true;
    }
    if (menuDrafted) {
      estimateRows();
      stepNote(menuDone, '타빅이 채운 메뉴 초안입니다. 확인하고 저장해 주세요.', 'draft');
    }
    if (d.profile) stepNote(profileDone, '타빅이 채운 초안입니다. 확인하고 저장해 주세요.', 'draft');
  }
  // A day off drafted goes in once the hours' own load is in.
  let closedDraft = null;
  let hoursLoad = Promise.resolve();
  function applyClosed() {
    if (!closedDraft) return;
    const c = closedDraft;
    closedDraft = null;
    manual.value = c.today === true ? 'closed' : 'auto';
    closedNote.value = String(c.note ?? '');
    stepNote(hoursDone, '타빅이 채운 휴무 초안입니다. 확인하고 저장해 주세요.', 'draft');
  }
  hear('shop-draft', (d) => {
    if (d && d.closed) {
      closedDraft = d.closed;
      hoursLoad.then(applyClosed);
    }
    draft = d;
    profileLoad.then(applyDraft);
  });
  function loadProfile() {
    profileLoad = loadProfileNow().finally(applyDraft);
    return profileLoad;
  }
  async function loadProfileNow() {
    try {
      const p = await invoke('shop_load');
      profile = p && typeof p === 'object' && !Array.isArray(p) ? p : {};
    } catch (e) {
      showFailure(profileError, e);
      return;
    }
    if (!aiHandedOver && aiPick.value) {
      aiHandedOver = true;
      await publish().catch((e) => showFailure(aiError, e));
    }
    // The fields as the core keeps them: a draft that was in them is gone.
    stepsOver([profileDone, menuDone], 'draft');
    for (const [k] of PROFILE_FIELDS) profileInputs[k].value = typeof profile[k] === 'string' ? profile[k] : '';
    currency.textContent = typeof profile.currency === 'string' && profile.currency.length === 3 ? profile.currency.toUpperCase() : 'KRW';
    menuBody.replaceChildren(...menuForm(profile).map(menuRow));
    if (!menuBody.children.length) menuBody.append(menuRow());
    estimateRows();
    loadLeft();
    unsold.hidden = true;
    if (Array.isArray(profile.menu) && profile.menu.length) {
      try {
        const names = await invoke('unsellable', { menu: profile.menu });
        if (Array.isArray(names) && names.length) show(unsold, `지금 팔 수 없는 메뉴: ${names.join(', ')}`);
      } catch (_) {
        // The list is a hint; the menu itself is shown.
      }
    }
  }

  // --- opening hours
  const hoursBody = h('tbody');
  const hoursError = errorLine();
  const hoursDone = okLine();
  const openNow = h('p', { class: 'open-now' });
  const closedNote = h('input', { type: 'text', name: 'closed-note', placeholder: '지금은 주문을 받지 않습니다' });
  const manual = h('select', { name: 'manual' },
    h('option', { value: 'auto', text: '영업 시간대로' }),
    h('option', { value: 'open', text: '지금 열기' }),
    h('option', { value: 'closed', text: '지금 닫기' }));
  // Each day says what it does as the form stands, so a box left empty
  // never reads as a day off; with no hours set the card says orders come
  // at any time.
  const hoursUnsetLine = h('p', { class: 'muted', 'data-hours': 'unset', hidden: true });
  function hoursRows(stored) {
    show(hoursUnsetLine, hoursUnset(stored) ? HOURS_UNSET_TEXT : '');
    hoursBody.replaceChildren(...hoursForm(stored).map((d) => {
      const closed = h('input', { type: 'checkbox', name: 'closed', checked: d.closed });
      const from = h('input', { type: 'text', name: 'from', value: d.from, inputmode: 'numeric', size: 5, 'aria-label': '여는 시각' });
      const to = h('input', { type: 'text', name: 'to', value: d.to, inputmode: 'numeric', size: 5, 'aria-label': '닫는 시각' });
      const effect = h('small', { class: 'muted', 'data-effect': '' });
      const sync = () => {
        from.disabled = to.disabled = closed.checked;
        effect.textContent = dayEffect({ closed: closed.checked });
      };
      closed.addEventListener('change', sync);
      sync();
      return h('tr', { 'data-day': d.day }, h('th', {}, `${WEEKDAYS[d.day]} `, effect),
        h('td', {}, h('label', { class: 'inline' }, closed, '쉬기')), h('td', {}, from), h('td', {}, '~ ', to));
    }));
  }
  function loadHours() {
    hoursLoad = loadHoursNow().finally(applyClosed);
    return hoursLoad;
  }
  async function loadHoursNow() {
    try {
      const s = await invoke('sweep_read');
      stepsOver([hoursDone], 'draft');
      hoursRows(s && s.hours);
      closedNote.value = s && typeof s.closed_note === 'string' ? s.closed_note : '';
      manual.value = s && (s.manual === 'open' || s.manual === 'closed') ? s.manual : 'auto';
    } catch (e) {
      hoursRows(null);
      if (!e.notFound) showFailure(hoursError, e);
    }
    await loadOpenNow();
  }
  // The headline is what the phones' orders are checked against (the
  // profile's hours and its closed switch), so the card never says orders
  // are taken while the phones are told otherwise.
  async function loadOpenNow() {
    const now = new Date();
    try {
      let open;
      let say;
      if (commands.usable('shop_open_now')) {
        const a = await invoke('shop_open_now', { nowUnix: Math.floor(now.getTime() / 1000), tzOffsetMin: -now.getTimezoneOffset() });
        open = a.open === true;
        say = typeof a.say === 'string' ? a.say : '';
      } else {
        const a = await invoke('is_open', { nowMinutes: now.getHours() * 60 + now.getMinutes(), weekday: now.getDay() });
        open = a.open === true;
        say = typeof a.why === 'string' ? a.why : '';
      }
      openNow.className = open ? 'open-now ok' : 'open-now notice';
      openNow.textContent = open ? `지금 주문을 받습니다.${say ? ` · ${say}` : ''}` : `지금은 주문을 받지 않습니다${say ? ` · ${say}` : '.'}`;
    } catch (e) {
      openNow.replaceChildren(e.notFound ? '' : failureWords(e));
    }
  }
  async function saveHours(ev) {
    ev.preventDefault();
    show(hoursError, '');
    stepNote(hoursDone, '', '');
    const rows = [...hoursBody.querySelectorAll('tr')].map((tr) => ({
      day: Number(tr.dataset.day),
      closed: tr.querySelector('[name="closed"]').checked,
      from: tr.querySelector('[name="from"]').value,
      to: tr.querySelector('[name="to"]').value,
    }));
    const r = readHours(rows);
    if (r.error) return show(hoursError, r.error);
    const note = closedNote.value.trim();
    try {
      await invoke('hours_save', { hours: r.hours, closedNote: note });
      if (commands.usable('set_manual')) await invoke('set_manual', { state: manual.value });
      // The customers' pages read the hours, the closed switch and its
      // note from the profile.
      const next = { ...profile, hours: r.profile, closed_now: manual.value === 'closed' };
      if (note) next.closed_note = note;
      else delete next.closed_note;
      await invoke('shop_save', { shop: next });
      await loadProfile();
      await publish();
      stepNote(hoursDone, '영업 시간을 저장했습니다.', 'saved');
      show(hoursUnsetLine, '');
    } catch (e) {
      showFailure(hoursError, e);
    }
    await loadHours();
  }
  const hoursCard = h('div', { class: 'card', 'data-card': 'hours' }, h('h3', { text: '영업 시간' }), openNow, hoursUnsetLine,
    h('form', { onsubmit: saveHours, 'data-form': 'hours' },
      h('table', { class: 'hours' }, hoursBody),
      h('label', {}, '지금 가게는', manual),
      h('label', {}, '닫혀 있을 때 손님께 보일 말', closedNote),
      h('div', { class: 'actions' }, commandButton('hours_save', '시간 저장', () => {}, { type: 'submit' })),
      hoursError, hoursDone));

  // --- the phone server
  const server = h('div', { class: 'receive' });
  const serverError = errorLine();
  const serverBusy = h('div');
  const addresses = h('div');
  const tunnel = h('div');
  let port = 8790;
  // Where the running server is, for the cards that link to its pages.
  let serverAt = null;
  // The card follows the server itself: once it has started in this run
  // (the address it printed is recorded), its links are asked for again,
  // which finds the running server and starts nothing new.
  let serverStarted = false;
  async function startServer() {
    const info = await withSpinner(serverBusy, '가게 서버를 켜는 중…', () => invoke('start_phone_server'), serverError);
    if (!info) return;
    await drawServer(info);
    await Promise.all([loadAddresses(), loadChecklist()]);
  }
  async function readServer() {
    if (serverStarted || !commands.usable('address_check') || !commands.usable('start_phone_server')) return;
    let check;
    try {
      check = await invoke('address_check');
    } catch (_) {
      return;
    }
    if (!check || typeof check.printed !== 'string' || check.printed === '') {
      server.dataset.server = 'off';
      fill(server, h('p', { class: 'muted', text: '서버가 꺼져 있습니다. 서버를 켜면 손님이 찍을 QR이 여기 나옵니다.' }));
      return;
    }
    try {
      await drawServer(await invoke('start_phone_server'));
    } catch (e) {
      showFailure(serverError, e);
    }
  }
  async function drawServer(info) {
    serverStarted = true;
    startButton.textContent = '주소 다시 받기';
    if (Number.isInteger(info.port)) port = info.port;
    serverAt = { ip: typeof info.ip === 'string' && info.ip ? info.ip : '127.0.0.1', port };
    let svg = null;
    try {
      svg = await invoke('qr_svg', { text: info.customer_url });
    } catch (e) {
      if (!e.notFound) showFailure(serverError, e);
    }
    fill(server,
      svg ? h('img', { class: 'qr', src: qrImageSrc(svg), alt: '손님 주문 주소의 QR 코드', width: 192, height: 192 }) : null,
      h('p', { class: 'address', 'data-url': info.customer_url, text: info.customer_url }),
      loopbackNote(info.customer_url) ? h('p', { class: 'notice', 'data-note': 'loopback-qr', text: loopbackNote(info.customer_url) }) : null,
      // The staff's and scanner's links carry their keys: shown only when asked.
      h('div', { class: 'secret-links' }, secretLink('직원용', info.staff_url), secretLink('스캐너용', info.scan_url)),
      facts([['가게 목록', info.platform_url || '—']]),
      info.connection_note ? h('p', { class: 'muted', text: info.connection_note }) : null,
      info.credentials_renewed ? h('p', { class: 'notice', text: '직원 휴대폰의 접속 정보가 새로 바뀌었습니다. 다시 연결해 주세요.' }) : null);
    server.dataset.server = 'on';
    await chain.loadShare();
  }
  async function loadAddresses() {
    const [check, ips] = await Promise.allSettled([invoke('address_check'), invoke('all_local_ips')]);
    const pairs = [];
    if (check.status === 'fulfilled' && check.value) {
      pairs.push(['지금 주소', check.value.now || '—']);
      if (check.value.printed) pairs.push(['QR에 찍힌 주소', check.value.printed]);
    }
    if (ips.status === 'fulfilled' && Array.isArray(ips.value)) pairs.push(['이 컴퓨터의 주소', ips.value.join(', ') || '—']);
    fill(addresses, pairs.length ? facts(pairs) : null,
      check.status === 'fulfilled' && check.value && check.value.changed
        ? h('p', { class: 'notice', text: '컴퓨터 주소가 바뀌었습니다. QR을 새로 뽑아 주세요.' }) : null);
  }
  let tunnelOn = false;
  async function loadTunnel() {
    try {
      const t = await invoke('tunnel_status');
      tunnelOn = t.running === true;
      fill(tunnel, facts([
        ['바깥 연결', t.running ? '켜짐' : t.installed ? '꺼짐' : '설치되지 않음'],
        ...(t.url ? [['바깥 주소', t.url]] : []),
      ]), t.installed ? null : h('div', { class: 'actions' }, tunnelInstall));
    } catch (e) {
      fill(tunnel, e.notFound ? '' : failureLine(e));
    }
  }
  // The core installs nothing itself: its answer says how to.
  const tunnelInstall = commandButton('tunnel_install', '바깥 연결 프로그램 설치', async () => {
    await withSpinner(serverBusy, '설치 방법을 묻는 중…', () => invoke('tunnel_install'), serverError);
    await loadTunnel();
  });
  const tunnelAct = (command, label, args) =>
    commandButton(command, label, async () => {
      await withSpinner(serverBusy, `${label}…`, () => invoke(command, typeof args === 'function' ? args() : args), serverError);
      await loadTunnel();
    });
  const startButton = commandButton('start_phone_server', '서버 켜기', startServer);
  const roles = shopRoles();
  const serverCard = h('div', { class: 'card', 'data-card': 'server' }, h('h3', { text: '휴대폰 주문 서버' }), server,
    h('div', { class: 'actions' }, startButton),
    serverBusy, serverError,
    roles.el,
    h('h4', { text: '주소' }), addresses,
    h('h4', { text: '바깥에서 접속' }), tunnel,
    h('div', { class: 'actions' }, tunnelAct('tunnel_start', '바깥 연결 켜기', () => ({ port })), tunnelAct('tunnel_stop', '바깥 연결 끄기', {})));

  // --- the cards below
  const currencyNow = () => currency.textContent || 'KRW';
  const phones = shopPhones({ keysChanged: () => serverAt && startServer() });
  const look = shopLook({ saved: async () => {
    await loadProfile();
    await publish();
  } });
  const tables = shopTables();
  const chain = shopChain({
    goTo,
    server: () => serverAt,
    linked: () => (typeof profile.chain_asset === 'string' ? profile.chain_asset.trim() : ''),
    link: async (asset) => {
      await invoke('shop_save', { shop: { ...profile, chain_asset: asset } });
      await loadProfile();
      await publish();
    },
  });
  const offer = shopOffer({ server: () => serverAt, currency: currencyNow, shopName: () => profile.name });
  const counter = shopCounter({ currency: currencyNow });
  const relay = shopRelay();
  const prices = shopPrices();
  const keys = shopKeys();
  const parts = [roles, phones, look, tables, chain, offer, counter, relay, keys, prices];
  const health = serviceHealthCard(() => ({ phoneOn: server.dataset.server === 'on', tunnelOn }));

  async function refresh() {
    await Promise.all([loadChecklist(), loadProfile(), loadHours(), loadAddresses(), loadTunnel(), readServer(), loadRefused()]);
    await Promise.all(parts.map((p) => p.refresh()));
  }
  // The setup step starts the server in shop mode, once the mode is known:
  // by the time the start-up summary is in, the card reads it again.
  hear('boot-done', () => readServer());

  const el = h('section', { class: 'screen', 'data-screen': 'shop' },
    h('h2', { text: '가게' }),
    checklistCard,
    h('div', { class: 'grid' }, profileCard, hoursCard, serverCard, health.el, phones.el, aiCard),
    menuCard,
    h('div', { class: 'grid' }, look.el, tables.el, chain.el, offer.el, counter.el, relay.el, keys.el, prices.el));
  return { el, refresh, poll: loadRefused, everyMs: REFUSED_POLL_MS };
}
