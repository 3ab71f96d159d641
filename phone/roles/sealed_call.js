  // Every call carries the role token and therefore goes sealed. A network
  // failure (`reached` false) is told apart from a refusal.
  async function call(path, body) {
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
