// The assistant's voice cards: which speech-to-text services may hear the
// owner's recordings, and the offline voice the assistant speaks with
// (downloaded once, about 400 MB).
import { invoke } from '../invoke.js';
import { on } from '../events.js';
import { h, show } from '../dom.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { VOICE_PROVIDERS, reasonLine, packLine, progressLine } from '../voice.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });

function consentCard() {
  const error = errorLine();
  const boxes = VOICE_PROVIDERS.map((p) => {
    const box = h('input', { type: 'checkbox', name: `voice-consent-${p.id}` });
    box.addEventListener('change', async () => {
      show(error, '');
      try {
        await invoke('voice_set_consent', { provider: p.id, allowed: box.checked });
      } catch (e) {
        show(error, e.message);
      }
      await refresh();
    });
    return { p, box };
  });
  async function refresh() {
    for (const { p, box } of boxes) {
      try {
        box.checked = (await invoke('voice_consent', { provider: p.id })) === true;
      } catch (e) {
        if (!e.notFound) show(error, e.message);
      }
    }
  }
  const el = card('voice_consent', 'voice-consent', h('h3', { text: '말로 묻기' }),
    h('p', { class: 'muted', text: '말로 물으면 녹음을 고른 회사에 보내 글로 바꿉니다. 녹음은 이 컴퓨터에 남지 않습니다. 하나를 끄면 모두 꺼집니다.' }),
    boxes.map(({ p, box }) => h('label', { class: 'inline' }, box, p.label)), error);
  return { el, refresh };
}

function packCard() {
  const line = h('p', { 'data-voice-pack': '' });
  const error = errorLine();
  async function refresh() {
    try {
      line.textContent = packLine(await invoke('tavik_voice_pack_status'));
    } catch (e) {
      if (!e.notFound) show(error, e.message);
    }
  }
  on('tavik-voice-progress', (p) => (line.textContent = progressLine(p)));
  on('tavik-voice-done', (r) => {
    line.textContent = reasonLine(r);
    refresh();
  });
  const said = (work) => async () => {
    show(error, '');
    try {
      const r = await work();
      const text = reasonLine(r);
      if (text) line.textContent = text;
    } catch (e) {
      show(error, e.message);
    }
  };
  const el = card('tavik_voice_pack_status', 'voice-pack', h('h3', { text: '타빅 목소리' }),
    h('p', { class: 'muted', text: '타빅이 소리 내어 읽으려면 목소리 파일(약 400MB)을 한 번 내려받습니다. 받은 뒤에는 인터넷 없이 말합니다.' }),
    line,
    h('div', { class: 'actions' },
      commandButton('tavik_voice_download', '내려받기', said(() => invoke('tavik_voice_download'))),
      commandButton('tavik_voice_cancel', '멈추기', said(() => invoke('tavik_voice_cancel'))),
      commandButton('tavik_voice_remove', '지우기', async () => {
        if (!(await window.confirm('타빅 목소리 파일을 지울까요?'))) return;
        await said(() => invoke('tavik_voice_remove'))();
        await refresh();
      })),
    error);
  return { el, refresh };
}

export function voiceCards() {
  const parts = [consentCard(), packCard()];
  const el = h('div', { class: 'voice-cards' }, parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())) };
}
