// The role pages' calls to the shop computer.
import { $ } from './page_basics.js';

const NO_REACH = '가게 컴퓨터에 닿지 못했습니다. 와이파이와 컴퓨터가 켜져 있는지 확인해 주세요.';

// Every call carries the role token and therefore goes sealed. A network
// failure (`reached` false) is told apart from a refusal.
export async function call(path, body) {
  const seal = window.QSShopSeal;
  let token;
  try {
    token = seal.connection().token;
  } catch (e) {
    return { ok: false, reached: false, error: (e && e.message) || NO_REACH };
  }
  const init = { headers: { 'x-quorn-token': token }, cache: 'no-store' };
  if (body !== undefined) {
    init.method = 'POST';
    init.headers['content-type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch (e) {
    return { ok: false, reached: false, error: e && e.name === 'SealError' ? e.message : NO_REACH };
  }
  let data = null;
  try {
    data = await res.json();
  } catch {
    data = null;
  }
  if (!res.ok || !data || typeof data !== 'object' || (typeof data.error === 'string' && data.error)) {
    const code = data && typeof data.code === 'string' ? data.code : '';
    let text = data && typeof data.error === 'string' && data.error ? data.error : '';
    if (!text && data && typeof data.why === 'string') text = data.why;
    return { ok: false, reached: true, status: res.status, code, data, error: (text || '요청이 거절되었습니다') + ' (' + res.status + (code ? ' ' + code : '') + ')' };
  }
  return { ok: true, reached: true, status: res.status, data };
}

// The question box of the owner's and the staff's pages (#question, #ask,
// #answer): the question goes to the shop's assistant, its answer or the
// refusal comes back as text.
export function askBox() {
  $('ask').addEventListener('click', async () => {
    const q = $('question').value.trim();
    if (!q) return;
    const btn = $('ask');
    btn.disabled = true;
    $('answer').textContent = '생각하는 중…';
    const out = await call('/api/owner-ask', { question: q });
    btn.disabled = false;
    $('answer').textContent = out.ok && typeof out.data.answer === 'string' ? out.data.answer : out.error || '';
  });
}
