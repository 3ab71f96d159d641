// What each phone's link lets its holder do, beside the server's links:
// the roles of the shop server as the core describes them, the owner's
// marked as the one whose QR must be shown to nobody.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure } from '../failure.js';

const texts = (v) => (Array.isArray(v) ? v.filter((t) => typeof t === 'string') : []);

function roleRow(r) {
  const can = texts(r.can);
  const cannot = texts(r.cannot);
  return h('li', { 'data-role-entry': String(r.id ?? ''), class: r.danger === true ? 'notice' : null },
    h('strong', { text: String(r.name ?? r.id ?? '') }), ` · ${typeof r.where === 'string' ? r.where : ''}`,
    can.length ? h('p', { 'data-role-can': '', text: `할 수 있는 일: ${can.join(', ')}` }) : null,
    cannot.length ? h('p', { class: 'muted', 'data-role-cannot': '', text: `할 수 없는 일: ${cannot.join(', ')}` }) : null);
}

export function shopRoles() {
  const list = h('ul', { 'data-part': 'roles' });
  // Its own line, apart from the server card's alert.
  const error = h('p', { class: 'error', 'data-part': 'roles-error', hidden: true });
  const el = h('details', { 'data-part': 'role-catalogue' }, h('summary', { text: '폰마다 할 수 있는 일' }), list, error);
  async function refresh() {
    try {
      const roles = await invoke('role_catalogue');
      show(error, '');
      fill(list, (Array.isArray(roles) ? roles : []).filter((r) => r && typeof r === 'object').map(roleRow));
      el.hidden = false;
    } catch (e) {
      el.hidden = e.notFound;
      if (!e.notFound) showFailure(error, e, { sayUnreachable: true });
    }
  }
  return { el, refresh };
}
