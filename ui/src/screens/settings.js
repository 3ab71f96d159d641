// The settings screen: how this computer is used, and where the node keeps
// its files.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { commandButton } from '../controls.js';
import { MODES, modeLabel } from '../modes.js';

export function settingsScreen() {
  const now = h('p', { class: 'mode-now' });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const folders = h('div');

  async function refresh() {
    try {
      now.textContent = modeLabel(await invoke('mode_get'));
    } catch (e) {
      show(error, e.message);
    }
    try {
      const s = await invoke('datadir_status');
      fill(folders, 
        facts([['노드 폴더', s.path], ['지갑', s.note], ['장부', s.has_chain ? `${s.chain_gb} GB` : '없음']]),
        s.app_folder_notice ? h('p', { class: 'notice', text: s.app_folder_notice.message }) : null,
      );
    } catch (e) {
      if (!e.notFound) fill(folders, h('p', { class: 'error', text: e.message }));
    }
  }

  const choices = MODES.map((m) =>
    commandButton('mode_set', m.label, async () => {
      show(error, '');
      try {
        now.textContent = modeLabel(await invoke('mode_set', { mode: m.id }));
      } catch (e) {
        show(error, e.message);
      }
    }, { 'data-mode': m.id, title: m.says }));

  const el = h('section', { class: 'screen', 'data-screen': 'settings' },
    h('h2', { text: '설정' }),
    h('div', { class: 'card' }, h('h3', { text: '쓰임새' }), now, h('div', { class: 'actions' }, choices), error),
    h('div', { class: 'card' }, h('h3', { text: '자료 폴더' }), folders));
  return { el, refresh, everyMs: 0 };
}
