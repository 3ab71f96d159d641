// The assistant's voice in words: the speech-to-text services the owner
// allows, and the voice pack's state, progress and reasons.

export const VOICE_PROVIDERS = [
  { id: 'openai', label: 'OpenAI' },
  { id: 'groq', label: 'Groq' },
  { id: 'google', label: 'Google' },
];

const mb = (bytes) => Math.floor((typeof bytes === 'number' && bytes > 0 ? bytes : 0) / 1048576);

const REASONS = {
  manifest: '목소리 목록을 읽지 못했습니다.',
  busy: '이미 내려받는 중입니다.',
  nospace: '디스크 자리가 모자랍니다.',
  io: '파일을 쓰거나 지우지 못했습니다.',
  cancelled: '내려받기를 멈췄습니다.',
  network: '인터넷 연결이 끊겨 다 받지 못했습니다. 다시 하면 받은 곳부터 이어 받습니다.',
  mismatch: '받은 파일이 맞지 않아 버렸습니다. 다시 해 주세요.',
  insecure: '안전하지 않은 주소로 가라고 해서 멈췄습니다.',
};

// An answer {ok, reason, needMb, haveMb} (or the final object) in one line.
export function reasonLine(r) {
  if (!r || typeof r !== 'object') return '';
  if (r.ok) return r.already ? '목소리가 이미 있습니다.' : r.started ? '내려받기를 시작했습니다.' : r.idle ? '' : '목소리를 다 받았습니다.';
  const why = REASONS[r.reason] || '목소리를 받지 못했습니다.';
  return r.reason === 'nospace' ? `${why} ${r.needMb}MB가 필요한데 ${r.haveMb}MB가 남았습니다.` : why;
}

// A `tavik_voice_pack_status` answer in one line.
export function packLine(s) {
  if (!s || typeof s !== 'object') return '';
  if (s.downloading) return progressLine(s);
  if (s.installed) return `목소리가 준비되어 있습니다 (${mb(s.total)}MB).`;
  if (s.last && !s.last.ok) return reasonLine(s.last);
  return s.removable ? '목소리를 받다 말았습니다. 이어 받을 수 있습니다.' : `목소리가 아직 없습니다 (${mb(s.total)}MB).`;
}

// A progress count {done, total} in one line.
export function progressLine(p) {
  if (!p || !p.total) return '';
  const pct = Math.min(100, Math.floor((p.done / p.total) * 1000) / 10);
  return `내려받는 중… ${pct.toFixed(1)}% (${mb(p.done)}/${mb(p.total)}MB)`;
}

// The longest recording the speech-to-text services are sent.
export const RECORDING_LIMIT_MS = 30000;

// What a failed `voice_transcribe` tells the owner, by its kind; a
// cancellation the owner asked for here reads as just that; any other kind
// (undefined here) is told in the core's words.
export function heardFailureText(failure, cancelledHere) {
  switch (failure && failure.kind) {
    case 'BadInput': return '녹음을 알아듣지 못했어요. 30초 안으로 다시 말해 주세요.';
    case 'Conflict':
      return cancelledHere ? '멈췄어요.' : '이 회사에 녹음을 보내도 된다는 동의가 없어요. AI 화면의 ‘말로 묻기’에서 허락해 주세요.';
    case 'Unavailable': return '이 회사의 API 키가 없어요. AI 화면에서 키를 넣어 주세요.';
    case 'Busy': return '오늘 쓸 수 있는 만큼 다 썼거나 회사가 잠시 막았어요. 나중에 다시 해 주세요.';
    case 'Upstream': return '글로 바꾸지 못했어요. 인터넷 연결을 확인하고 다시 해 주세요.';
    case 'NotFound': return '말소리가 들리지 않았어요. 다시 말해 주세요.';
    default: return undefined;
  }
}

// A `tavik_tts_status` answer in one line.
export function speechFilesLine(s) {
  if (!s || typeof s !== 'object') return '';
  if (s.ok === true) return `목소리 파일 ${Array.isArray(s.sizes) ? s.sizes.length : 0}개가 모두 있어 타빅이 말할 수 있습니다.`;
  const missing = Array.isArray(s.missing) ? s.missing.length : 0;
  return `목소리 파일 ${missing}개가 아직 없어 타빅이 소리 내어 말하지 못합니다.`;
}
