// The node programs' installer where a screen needs the node installed: the
// step `make run` runs first, started with one button and followed until
// it ends, in the owner's words (the installer's own line goes to the log).
import { invoke } from '../invoke.js';
import { h, fill, show } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';

const POLL_MS = 1000;

export function nodeInstallPart(onDone = () => {}) {
  const busy = h('div');
  const said = h('p', { 'data-install': 'said', hidden: true });
  // Not a paragraph: the card's own error line stays the one p.error in it.
  const error = h('div', { class: 'error', role: 'alert', hidden: true });
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  async function follow(state) {
    let s = state;
    while (s && s.running) {
      await wait(POLL_MS);
      s = await invoke('node_install_state');
    }
    return s;
  }
  async function start() {
    show(said, '');
    const end = await withSpinner(busy, '노드와 IPFS 파일창고를 받아 설치하는 중…', async () => follow(await invoke('node_programs_install')), error);
    fill(busy);
    if (!end) return;
    said.className = end.ok ? 'ok' : 'error';
    show(said, end.said || '');
    if (end.ok) await onDone();
  }
  const el = h('div', { 'data-part': 'node-install', hidden: true },
    h('div', { class: 'actions' }, commandButton('node_programs_install', '노드 프로그램 설치하기', start)),
    busy, said, error);
  return { el, show: (on) => (el.hidden = !on) };
}
