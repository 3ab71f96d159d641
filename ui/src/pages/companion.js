// The companion window: the figure and its bubble, drawn from the core's
// layout and notice events; a click calls the assistant, a drag moves it.
import { invoke } from '../invoke.js';
import { on } from '../events.js';

const bird = document.getElementById('bird');
const bubble = document.getElementById('bubble');
const say = document.getElementById('say');
const WORDS = {
  ko: {
    call: '무엇을 도와드릴까요?', order: '새 주문이 들어왔어요.', deposit: '돈이 들어왔어요.',
    backup: '자동 백업을 확인해 주세요.', hello: '안녕하세요! 오늘도 곁에 있을게요.',
    chat: '큰 화면에서 묻기', mute: '오늘은 그만',
  },
  en: {
    call: 'How can I help?', order: 'A new order came in.', deposit: 'Money came in.',
    backup: 'Please check the automatic backup.', hello: 'Hello! I am here today too.',
    chat: 'Ask in the main window', mute: 'Quiet for today',
  },
};
let words = WORDS.ko;
let kind = 'call';

function px(n) { return `${Number(n) || 0}px`; }

function draw(layout) {
  bird.style.left = px(layout.bird_left);
  bird.style.top = px(layout.bird_top);
  bird.style.width = bird.style.height = px(layout.bird);
  bubble.style.width = px(layout.bubble_width);
  bubble.style.height = px(layout.bubble_height);
  bubble.style.top = layout.below ? px(layout.bird + 16) : '8px';
}

function speak() {
  say.textContent = words[kind] || words.call;
  document.getElementById('chat').textContent = words.chat;
  document.getElementById('mute').textContent = words.mute;
}

function useSettings(s) {
  words = s && s.locale === 'ko' ? WORDS.ko : WORDS.en;
  speak();
}

on('companion-layout', draw).catch(() => {});
on('companion-bubble', (open) => { bubble.hidden = !open; }).catch(() => {});
on('companion-notice', (k) => { kind = k; speak(); }).catch(() => {});
on('companion-settings', useSettings).catch(() => {});
on('companion-state', (mood) => { bird.className = mood; }).catch(() => {});

invoke('companion_settings').then((s) => {
  useSettings(s.settings);
  if (s.layout && s.layout.bird) draw(s.layout);
  bubble.hidden = !s.bubble;
}, () => {});

// Held while the pointer is on the bubble, so it does not fold under it.
bubble.addEventListener('pointerenter', () => invoke('companion_hold', { hold: true }).catch(() => {}));
bubble.addEventListener('pointerleave', () => invoke('companion_hold', { hold: false }).catch(() => {}));
document.getElementById('chat').addEventListener('click', () => invoke('companion_open_main').catch(() => {}));
document.getElementById('mute').addEventListener('click', () => invoke('companion_dismiss', { today: true }).catch(() => {}));
document.getElementById('fold').addEventListener('click', () => invoke('companion_bubble', { open: false, height: null }).catch(() => {}));

// A press that moves is a drag (the core keeps the window on the screen); one
// that does not is a click.
let drag = null;
bird.addEventListener('pointerdown', (e) => {
  bird.setPointerCapture(e.pointerId);
  drag = { x: e.screenX, y: e.screenY, left: window.screenX, top: window.screenY, moved: false };
});
bird.addEventListener('pointermove', (e) => {
  if (!drag) return;
  const dx = e.screenX - drag.x, dy = e.screenY - drag.y;
  if (!drag.moved && Math.abs(dx) + Math.abs(dy) < 4) return;
  drag.moved = true;
  const r = window.devicePixelRatio || 1;
  invoke('companion_move', { x: Math.round((drag.left + dx) * r), y: Math.round((drag.top + dy) * r), save: false })
    .catch(() => {});
});
bird.addEventListener('pointerup', (e) => {
  const d = drag;
  drag = null;
  if (!d) return;
  if (!d.moved) {
    invoke('companion_click').catch(() => {});
    return;
  }
  const r = window.devicePixelRatio || 1;
  invoke('companion_move', {
    x: Math.round((d.left + e.screenX - d.x) * r), y: Math.round((d.top + e.screenY - d.y) * r), save: true,
  }).catch(() => {});
});
