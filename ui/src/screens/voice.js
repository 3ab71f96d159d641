// The assistant's voice cards: which speech-to-text services may hear the
// owner's recordings, and the offline voice the assistant speaks with
// (downloaded once, about 400 MB); and the owner's question said aloud,
// turned into text to read before it is asked.
import { invoke } from '../invoke.js';
import { on } from '../events.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import {
  VOICE_PROVIDERS, reasonLine, packLine, progressLine, RECORDING_LIMIT_MS, heardFailureText, speechFilesLine,
} from '../voice.js';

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
        showFailure(error, e);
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
        if (!e.notFound) showFailure(error, e);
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
  const files = h('p', { class: 'muted', 'data-voice-files': '' });
  const licence = h('pre', { 'data-voice-licence': '', hidden: true });
  const error = errorLine();
  async function refresh() {
    try {
      line.textContent = packLine(await invoke('tavik_voice_pack_status'));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
    try {
      files.textContent = speechFilesLine(await invoke('tavik_tts_status'));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  // The licence can be read before the rest of the pack is there.
  const readLicence = commandButton('tavik_tts_read', '목소리 라이선스 보기', async () => {
    show(error, '');
    licence.hidden = true;
    try {
      const bytes = await invoke('tavik_tts_read', { key: 'license', offset: 0, len: 65536 });
      licence.textContent = new TextDecoder().decode(bytes);
      licence.hidden = false;
    } catch (e) {
      showFailure(error, e, e.kind === 'NotFound' ? '목소리 라이선스 파일이 아직 없습니다. 목소리를 내려받으면 볼 수 있습니다.'
        : '목소리 라이선스를 읽지 못했습니다.');
    }
  });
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
      showFailure(error, e);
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
      }),
      readLicence),
    files, licence, error);
  return { el, refresh };
}

// The owner's question said aloud: recorded here (at most 30 seconds), sent
// to the speech-to-text service chosen, and the text handed to `into`. A
// recording being turned into text can be stopped.
export function speakCard(into) {
  const provider = h('select', { name: 'voice-provider' }, VOICE_PROVIDERS.map((p) => h('option', { value: p.id, text: p.label })));
  const busy = h('div');
  const error = errorLine();
  const said = h('p', { class: 'ok', role: 'status', hidden: true });
  let recording = null;
  let cancelled = false;

  const start = commandButton('voice_transcribe', '말하기', () => begin());
  const finish = h('button', { type: 'button', hidden: true, onclick: () => end() }, '다 말했어요');
  const stop = h('button', { type: 'button', 'data-command': 'voice_cancel', hidden: true, onclick: async () => {
    cancelled = true;
    await invoke('voice_cancel').catch(() => {});
  } }, '멈추기');
  const settings = commandButton('voice_open_microphone_settings', '마이크 설정 열기', async () => {
    show(said, '');
    try {
      await invoke('voice_open_microphone_settings');
      show(said, '시스템의 마이크 설정을 열었습니다.');
    } catch (e) {
      // The opener knows one page only, and this system has none of it.
      showFailure(error, e, '이 컴퓨터에서는 마이크 설정을 열어 드릴 수 없어요. 시스템 설정의 개인 정보 보호에서 퀼스톤이 마이크를 쓰도록 허락해 주세요.');
    }
  }, { class: 'small' });

  async function begin() {
    show(error, '');
    show(said, '');
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (_) {
      return show(error, '마이크를 쓸 수 없어요. 마이크 설정에서 퀼스톤을 허락해 주세요.');
    }
    const chunks = [];
    const recorder = new MediaRecorder(stream);
    recorder.addEventListener('dataavailable', (ev) => ev.data && ev.data.size && chunks.push(ev.data));
    const done = new Promise((resolve) => recorder.addEventListener('stop', resolve, { once: true }));
    recording = { recorder, stream, chunks, done, from: Date.now(), timer: setTimeout(() => end(), RECORDING_LIMIT_MS) };
    recorder.start();
    start.disabled = true;
    finish.hidden = false;
  }

  async function end() {
    const r = recording;
    if (!r) return;
    recording = null;
    clearTimeout(r.timer);
    const durationMs = Math.min(RECORDING_LIMIT_MS, Math.max(1, Date.now() - r.from));
    r.recorder.stop();
    await r.done;
    for (const t of r.stream.getTracks ? r.stream.getTracks() : []) t.stop();
    finish.hidden = true;
    const blob = new Blob(r.chunks, { type: r.recorder.mimeType || 'audio/webm' });
    const audio = Array.from(new Uint8Array(await blob.arrayBuffer()));
    cancelled = false;
    stop.hidden = false;
    let failure = null;
    const text = await withSpinner(busy, '글로 바꾸는 중…', () => invoke('voice_transcribe', {
      provider: provider.value, audio, mime: blob.type || 'audio/webm', durationMs, language: 'ko',
    }).catch((e) => {
      failure = e;
    }));
    stop.hidden = true;
    start.disabled = false;
    if (failure) return showFailure(error, failure, { words: heardFailureText(failure, cancelled), orElse: '글로 바꾸지 못했어요.' });
    show(said, '질문 칸에 옮겼어요. 읽어 보고 물어 주세요.');
    into(String(text ?? ''));
  }

  const el = h('div', { class: 'stack', 'data-part': 'speak' },
    h('div', { class: 'actions' }, h('label', { class: 'inline' }, '듣는 곳', provider), start, finish, stop, settings),
    busy, said, error);
  return { el };
}

export function voiceCards() {
  const parts = [consentCard(), packCard()];
  const el = h('div', { class: 'voice-cards' }, parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())) };
}
