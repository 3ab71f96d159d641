// The node programs' installer where a screen needs the node installed: the
// step `make run` runs first, started with one button and followed until
// it ends, in the owner's words (the installer's own line goes under
// 「자세히」). When it did not install, the owner may try again or choose
// the archive downloaded by hand, which the same installer checks and puts
// in place.
import { invoke } from '../invoke.js';
import { h, fill, show, more } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { pickButton } from '../backup_pick.js';

const POLL_MS = 1000;

// `title` is the card's, which the desktop's file window takes too.
export function nodeInstallPart(onDone = () => {}, title = '') {
  const busy = h('div');
  const said = h('p', { 'data-install': 'said', hidden: true });
  const details = h('div', { 'data-install': 'more' });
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
  const startButton = commandButton('node_programs_install', '노드 프로그램 설치하기', () => run('노드와 IPFS 파일창고를 받아 설치하는 중…', () => invoke('node_programs_install')));
  const file = h('input', { type: 'text', name: 'install-file', autocomplete: 'off', spellcheck: 'false', placeholder: '받은 .tar.gz 파일' });
  const pick = pickButton(file, { title, filters: [{ name: '노드 프로그램 압축 파일', extensions: ['gz', 'tgz'] }] });
  const chosen = h('form', { 'data-form': 'install-file', hidden: true, onsubmit: (ev) => {
    ev.preventDefault();
    const path = file.value.trim();
    if (!path) return show(error, '넣을 파일을 골라 주세요.');
    return run('고른 파일을 확인하고 넣는 중…', () => invoke('node_programs_install_file', { path }));
  } },
  h('label', {}, '받은 파일', h('span', { class: 'backup-path' }, file, pick)),
  h('div', { class: 'actions' }, commandButton('node_programs_install_file', '확인하고 넣기', () => {}, { type: 'submit' })));
  // The desktop's file chooser opens at once, and what it gives goes in;
  // without one (a plain browser) the path is typed into the field.
  file.addEventListener('change', (ev) => {
    if (!ev.isTrusted && file.value.trim()) chosen.requestSubmit();
  });
  const chooseButton = h('button', { type: 'button', 'data-install': 'choose', hidden: true, onclick: () => {
    chosen.hidden = false;
    if (!pick.hidden) pick.click();
  } }, '받은 파일 고르기');

  async function run(label, begin) {
    show(said, '');
    fill(details);
    const end = await withSpinner(busy, label, async () => follow(await begin()), error);
    fill(busy);
    if (!end) return;
    said.className = end.ok ? 'ok' : 'error';
    show(said, end.said || '');
    const folded = [end.more, end.detail].filter((t) => typeof t === 'string' && t);
    if (!end.ok && folded.length) fill(details, more('node-install', ...folded.map((t) => h('p', { class: 'muted node-path', text: t }))));
    // Not installed: again, or from the file downloaded by hand.
    startButton.textContent = end.ok ? '노드 프로그램 설치하기' : '다시 받기';
    chooseButton.hidden = end.ok;
    if (end.ok) {
      chosen.hidden = true;
      await onDone();
    }
  }
  const el = h('div', { 'data-part': 'node-install', hidden: true },
    h('div', { class: 'actions' }, startButton, chooseButton),
    chosen, busy, said, details, error);
  return { el, show: (on) => (el.hidden = !on) };
}
