// The shared scripts' rules on their own: the tab swipe, the choice of
// language and the text lookup, and what a problem report carries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { swipeStep } from '../../phone/shared/tabs_core.js';
import { chooseLang, foldSpace, translated } from '../../phone/shared/i18n_core.js';
import { errorEntry, keepError, reportBody, screenName, stateOf } from '../../phone/shared/report_core.js';

test('a swipe moves one tab only when every rule holds', () => {
  const left = { x0: 200, y0: 400, x1: 136, y1: 400 };
  const cases = [
    ['64 pixels to the left: next tab', left, 1],
    ['64 pixels to the right: previous tab', { x0: 136, y0: 400, x1: 200, y1: 400 }, -1],
    ['63 pixels: nothing', { x0: 200, y0: 400, x1: 137, y1: 400 }, 0],
    ['starting 27 pixels from the edge belongs to the back gesture', { x0: 27, y0: 400, x1: 127, y1: 400 }, 0],
    ['starting at 28 pixels counts', { x0: 28, y0: 400, x1: 128, y1: 400 }, -1],
    ['exactly twice the vertical movement counts', { x0: 200, y0: 400, x1: 120, y1: 440 }, 1],
    ['a little more vertical than that does not', { x0: 200, y0: 400, x1: 120, y1: 441 }, 0],
    ['two fingers', { ...left, fingers: 2 }, 0],
    ['started on an input', { ...left, onInput: true }, 0],
    ['started on a noswipe area', { ...left, noSwipe: true }, 0],
    ['the bar is hidden', { ...left, barVisible: false }, 0],
  ];
  for (const [what, move, want] of cases) assert.equal(swipeStep(move), want, what);
});

test('the language is the stored choice, else the browser language, else Korean', () => {
  const cases = [
    [null, 'ja-JP', 'ja'],
    [null, 'en-US', 'en'],
    [null, 'zh-TW', 'zh'],
    [null, 'fr-FR', 'ko'],
    [null, '', 'ko'],
    [null, undefined, 'ko'],
    ['en', 'ja-JP', 'en'],
    ['ko', 'ja-JP', 'ko'],
    ['de', 'ja-JP', 'ja'],
    [null, 'JA', 'ja'],
  ];
  for (const [stored, browser, want] of cases) assert.equal(chooseLang(stored, browser), want, `${stored} / ${browser}`);
});

test('texts are looked up with white space folded and keep their own spacing', () => {
  const dict = { '지금 영업 중': { en: 'Open now', ja: '営業中', zh: '营业中' }, '메뉴': { en: 'Menu', ja: '', zh: '菜单' } };
  const cases = [
    ['en', '지금 영업 중', 'Open now'],
    ['en', '  지금\n   영업\t중 ', '  Open now '],
    ['ja', '지금 영업 중', '営業中'],
    ['ko', '지금 영업 중', null],
    ['en', '지금영업중', null],
    ['ja', '메뉴', null],
    ['zh', '메뉴', '菜单'],
    ['en', '   ', null],
    ['en', '', null],
  ];
  for (const [lang, text, want] of cases) assert.equal(translated(dict, lang, text), want, `${lang} ${JSON.stringify(text)}`);
  assert.equal(foldSpace(' a \n\t b  c '), 'a b c');
});

// A page's sentence in pieces: 「다른 지갑을 쓰시면 <b>주소와 금액을 복사</b>해 넣으세요.」
// Japanese and Chinese read it without the Korean spaces between the
// pieces; English and Korean keep them. A space beside a piece that ends
// in Latin letters or a separator stays in every language.
test('Japanese and Chinese drop the Korean spaces between translated pieces', () => {
  const dict = {
    '다른 지갑을 쓰시면': { en: 'If you use another wallet,', ja: 'ほかのウォレットを使う場合は', zh: '如使用其他钱包，' },
    '주소와 금액을 복사': { en: 'copy the address and amount', ja: 'アドレスと金額をコピー', zh: '复制地址和金额' },
    '해 넣으세요.': { en: ' and paste them in.', ja: 'して入力してください。', zh: '后粘贴。' },
    '발송함 ·': { en: 'Shipped ·', ja: '発送済み ·', zh: '已发货 ·' },
    '지갑': { en: 'wallet', ja: 'Dorod Core', zh: 'Dorod Core' },
  };
  const pieces = ['다른 지갑을 쓰시면 ', '주소와 금액을 복사', '해 넣으세요.'];
  const cases = [
    ['en', 'If you use another wallet, copy the address and amount and paste them in.'],
    ['ja', 'ほかのウォレットを使う場合はアドレスと金額をコピーして入力してください。'],
    ['zh', '如使用其他钱包，复制地址和金额后粘贴。'],
  ];
  for (const [lang, want] of cases) {
    assert.equal(pieces.map((p) => translated(dict, lang, p) ?? p).join(''), want, lang);
  }
  assert.equal(pieces.map((p) => translated(dict, 'ko', p) ?? p).join(''), '다른 지갑을 쓰시면 주소와 금액을 복사해 넣으세요.');
  assert.equal(translated(dict, 'ja', ' 다른 지갑을 쓰시면\n'), 'ほかのウォレットを使う場合は');
  assert.equal(translated(dict, 'ja', '발송함 · '), '発送済み · ');
  assert.equal(translated(dict, 'zh', ' 지갑 '), ' Dorod Core ');
  assert.equal(translated(dict, 'en', ' 지갑 '), ' wallet ');
});

test('a report names its kind in the title and sends nothing for empty words', () => {
  const long = '가'.repeat(70);
  const cases = [
    [{ category: 'send-failed', text: '  안 가요 ' }, '보내기가 안 돼요 — 안 가요', 'send-failed'],
    [{ category: '', text: '화면이 깨져요' }, '화면이 깨져요', 'ui'],
    [{ category: 'made-up', text: '이상해요' }, '이상해요', 'ui'],
    [{ category: 'ui', text: long }, '화면 문제 — ' + '가'.repeat(60), 'ui'],
  ];
  for (const [input, title, category] of cases) {
    const body = reportBody({ ...input, pageUrl: 'http://shop/x', userAgent: 'UA', context: {} });
    assert.equal(body.title, title);
    assert.equal(body.category, category);
    assert.equal(body.description, input.text.trim());
    assert.deepEqual(Object.keys(body), ['title', 'description', 'category', 'page_url', 'device_info', 'context']);
  }
  assert.equal(reportBody({ category: 'ui', text: '  \n ', pageUrl: '', userAgent: '', context: {} }), null);
  const cut = reportBody({ text: 'x', pageUrl: 'u'.repeat(2500), userAgent: 'a'.repeat(2500), context: {} });
  assert.equal(cut.page_url.length, 2000);
  assert.equal(cut.device_info.length, 2000);
});

test('the screen name comes from the page, else from the path', () => {
  const cases = [
    ['주문 목록', '/admin', '주문 목록'],
    [undefined, '/', '첫 화면'],
    [undefined, '/legacy-wallet', '지갑'],
    [undefined, '/shops', '가게·물건'],
    [undefined, '/buy', '사기'],
    [undefined, '/staff', '/staff'],
    ['', '/scan', '/scan'],
    ['긴'.repeat(100), '/', '긴'.repeat(80)],
    [undefined, '/' + 'p'.repeat(100), '/' + 'p'.repeat(79)],
  ];
  for (const [published, path, want] of cases) assert.equal(screenName(published, path), want, path);
});

test('a published page state keeps its data and loses every text', () => {
  const state = { view: 'pay', count: 3, ok: true, items: [{ name: '라떼', qty: 2 }], note: '비밀 메모', nan: NaN };
  assert.deepEqual(stateOf(state), { count: 3, ok: true, items: [{ qty: 2 }], nan: null });
  assert.equal(stateOf('page text'), undefined);
});

test('errors are kept five at a time, cut to their limits', () => {
  const kept = [];
  for (let i = 0; i < 7; i++) keepError(kept, errorEntry(`e${i}`, 's', new Date(Date.UTC(2026, 0, 1, 0, 0, i))));
  assert.deepEqual(
    kept.map((e) => e.message),
    ['e2', 'e3', 'e4', 'e5', 'e6'],
  );
  assert.equal(kept[4].at, '2026-01-01T00:00:06.000Z');
  const big = errorEntry('m'.repeat(400), 's'.repeat(900));
  assert.equal(big.message.length, 300);
  assert.equal(big.stack.length, 800);
});
