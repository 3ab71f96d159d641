// The map screen: the shop's listing on the public shop map (its form, a
// preview of what would go out, publishing and withdrawing, a presence sent
// now), the shop's place read from a pasted link with the direction links it
// gives, and the sample shop for trying the program.
import { invoke, commands } from '../invoke.js';
import { pageStorage } from '../storage.js';
import { SHOP_AI_CHOICE } from '../shop.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure, confirmLines } from '../failure.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { mapStatusFacts, draftFrom, checkLines, coordsLine, sampleCountLine, sampleClearedLine } from '../map.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const linesOf = (lines) => lines.map((l) => h('p', { class: l.kind, text: l.text }));

function listingCard() {
  const status = h('div', { 'data-map-status': '' });
  const issuer = h('p', { class: 'muted', 'data-map-issuer': '' });
  const name = h('input', { type: 'text', name: 'map-name', maxlength: 80 });
  const category = h('select', { name: 'map-category' });
  const area = h('select', { name: 'map-area' });
  const shopUrl = h('input', { type: 'url', name: 'map-shop-url', placeholder: 'https://' });
  const checked = h('div', { 'data-map-check': '' });
  const error = errorLine();
  const done = okLine();
  const values = () => draftFrom({ name: name.value, category: category.value, area: area.value, shop_url: shopUrl.value });

  async function loadStatus() {
    try {
      fill(status, facts(mapStatusFacts(await invoke('map_status'))));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  // The form is filled once; later refreshes only follow the status, so
  // nothing the owner types is overwritten.
  let loaded = false;
  async function refresh() {
    await loadStatus();
    if (loaded) return;
    let form;
    try {
      form = await invoke('map_load');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    name.value = form.name || '';
    shopUrl.value = form.shop_url || '';
    fill(category, h('option', { value: '', text: '업종을 고르세요' }),
      (form.categories || []).map((c) => h('option', { value: c.key, text: c.name })));
    category.value = form.category || '';
    const groups = new Map();
    for (const a of form.areas || []) {
      if (!groups.has(a.group)) groups.set(a.group, h('optgroup', { label: a.group }));
      groups.get(a.group).append(h('option', { value: a.area, text: a.name }));
    }
    fill(area, h('option', { value: '', text: '동네를 고르세요' }), [...groups.values()]);
    area.value = form.area || '';
    issuer.textContent = form.issuer ? `지도 주소: ${form.issuer}` : '';
    loaded = true;
  }

  async function act(work, said) {
    show(error, '');
    show(done, '');
    try {
      await work();
      show(done, said);
      await loadStatus();
    } catch (e) {
      showFailure(error, e);
    }
  }

  const el = card('map_status', 'map-listing', h('h3', { text: '가게 지도' }),
    h('p', { class: 'muted', text: '가게 이름, 업종, 동네(약 5km 넓이)만 지도에 올라갑니다. 정확한 위치는 올리지 않습니다.' }),
    status,
    h('label', {}, '가게 이름 ', name),
    h('label', {}, '업종 ', category),
    h('label', {}, '동네 ', area),
    h('label', {}, '가게 주소 ', shopUrl),
    h('div', { class: 'actions' },
      commandButton('map_check', '미리 보기', async () => {
        show(error, '');
        try {
          fill(checked, linesOf(checkLines(await invoke('map_check', { draft: values() }))));
        } catch (e) {
          showFailure(error, e);
        }
      }),
      commandButton('map_publish', '지도에 올리기', () => act(async () => {
        const r = await invoke('map_publish', { draft: values() });
        issuer.textContent = `지도 주소: ${r.issuer}`;
      }, '지도에 올렸습니다. 받아졌는지는 위의 상태에서 볼 수 있습니다.')),
      commandButton('map_presence_now', '지금 열었다고 알리기', () => act(() => invoke('map_presence_now'), '열림 알림을 보냈습니다.')),
      commandButton('map_unpublish', '지도에서 내리기', async () => {
        if (await window.confirm('가게를 지도에서 내릴까요?')) await act(() => invoke('map_unpublish'), '지도에서 내렸습니다.');
      })),
    checked, issuer, error, done);
  return { el, refresh };
}

function placeCard() {
  const input = h('input', { type: 'text', name: 'place-input', placeholder: '지도 링크나 "37.5665, 126.9780"' });
  const label = h('input', { type: 'text', name: 'place-label', placeholder: '가게 이름' });
  const line = h('p', { 'data-place-line': '' });
  const links = h('ul', { class: 'plain', 'data-directions': '' });
  const error = errorLine();
  const read = commandButton('parse_coords', '위치 읽기', async () => {
    show(error, '');
    fill(links);
    try {
      const r = await invoke('parse_coords', { input: input.value });
      const l = coordsLine(r);
      line.className = l.kind;
      line.textContent = l.text;
      if (!r.ok) return;
      const list = await invoke('directions_links', { lat: r.lat, lon: r.lon, label: label.value });
      fill(links, list.map((d) => h('li', { 'data-app': d.id }, h('strong', { text: d.name }), ' ', h('code', { text: d.web }),
        d.note ? h('span', { class: 'muted', text: ` ${d.note}` }) : null)));
    } catch (e) {
      showFailure(error, e);
    }
  });
  const el = card('parse_coords', 'place', h('h3', { text: '가게 위치와 길 찾기' }),
    h('p', { class: 'muted', text: '지도 앱에서 복사한 링크나 좌표를 붙여 넣으면 위치를 확인하고, 손님에게 줄 길 찾기 링크를 만듭니다.' }),
    h('label', {}, '위치 ', input), h('label', {}, '이름 ', label), h('div', { class: 'actions' }, read), line, links, error);
  return { el, refresh: async () => {} };
}

// The phones' copy of the shop follows what the sample wrote, as the shop
// screen's saves do.
async function publishShop() {
  if (!commands.usable('publish_shop') || !commands.usable('shop_load')) return;
  const shop = await invoke('shop_load');
  await invoke('publish_shop', { shop, aiProvider: pageStorage().getItem(SHOP_AI_CHOICE) || '' });
}

function sampleCard() {
  const line = h('p', { 'data-sample-line': '' });
  const walk = h('ol', { 'data-sample-walk': '' });
  const error = errorLine();
  const done = okLine();
  async function refresh() {
    try {
      line.textContent = sampleCountLine(await invoke('sample_check'));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  async function fillSample(force) {
    show(error, '');
    show(done, '');
    try {
      const r = await invoke('sample_fill', { nowUnix: Math.floor(Date.now() / 1000), force });
      show(done, r.note || '샘플 가게를 채웠습니다.');
      fill(walk, (r.walk || []).map((t) => h('li', { text: t })));
    } catch (e) {
      if (!force && (await confirmLines([e, '', '지금 자료를 옆에 복사해 두고 샘플로 채울까요?']))) return fillSample(true);
      showFailure(error, e);
      return refresh();
    }
    await publishShop().catch((e) => showFailure(error, e));
    await refresh();
  }
  const el = card('sample_check', 'sample-shop', h('h3', { text: '샘플 가게' }),
    h('p', { class: 'muted', text: '처음 써 보실 때 메뉴, 회원권, 수업이 들어 있는 샘플 가게로 둘러볼 수 있습니다. 샘플은 표시가 붙어 있어 한 번에 지워집니다.' }),
    line,
    h('div', { class: 'actions' },
      commandButton('sample_fill', '샘플로 채우기', () => fillSample(false)),
      commandButton('sample_clear', '샘플 지우기', async () => {
        show(error, '');
        try {
          show(done, sampleClearedLine(await invoke('sample_clear')));
          fill(walk);
          await publishShop();
        } catch (e) {
          showFailure(error, e);
        }
        await refresh();
      })),
    walk, error, done);
  return { el, refresh };
}

export function mapScreen() {
  const parts = [listingCard(), placeCard(), sampleCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'map' }, h('h2', { text: '지도' }), parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())), everyMs: 30000 };
}
