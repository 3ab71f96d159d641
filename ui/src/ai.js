// What the AI screen shows of the core's answers: the providers by name,
// where each key is kept, the advice for a failed connection check, the
// models and the order in which providers are asked.

export const PROVIDERS = [
  ['anthropic', 'Anthropic (Claude)'],
  ['openai', 'OpenAI (ChatGPT)'],
  ['google', 'Google (Gemini)'],
  ['groq', 'Groq'],
  ['xai', 'xAI (Grok)'],
  ['meta', 'Meta (Llama)'],
  ['custom', '직접 지정한 서버'],
];

export function providerLabel(id) {
  const found = PROVIDERS.find(([p]) => p === id);
  return found ? found[1] : String(id);
}

const SOURCES = {
  keychain: 'OS 보안 저장소',
  'device-encrypted': '이 컴퓨터의 암호화 파일',
  'legacy-file': '예전 평문 파일',
};

const member = (o, key, id) => (o && typeof o[key] === 'object' && o[key] !== null ? o[key][id] : undefined);

// One row per provider of `api_key_status`'s answer.
export function keyRows(status) {
  return PROVIDERS.map(([id, label]) => {
    const hasKey = member(status, 'has_key', id) === true;
    const source = member(status, 'storage_sources', id);
    const error = member(status, 'storage_errors', id);
    const last4 = member(status, 'last4', id);
    const configured = member(status, 'configured', id) === true;
    let state = '키 없음';
    if (typeof error === 'string' && error) state = error;
    else if (hasKey) state = `저장됨 …${typeof last4 === 'string' ? last4 : ''}`;
    else if (configured) state = '키 없이 씀';
    return {
      id,
      label: id === 'custom' && status && status.custom_label ? `${label} (${status.custom_label})` : label,
      hasKey,
      usable: member(status, 'available', id) === true,
      where: SOURCES[source] || '',
      inDeviceFile: source === 'device-encrypted',
      state,
    };
  });
}

// The owner's advice for `ai_check_connection`'s answer (null: it works).
export function connectionAdvice(answer) {
  if (answer === null || answer === undefined) return '연결됩니다.';
  const code = Number.isInteger(answer.status) ? ` (HTTP ${answer.status})` : '';
  switch (answer.kind) {
    case 'storage': return '저장된 키를 읽지 못했습니다. 키를 다시 저장해 주세요.';
    case 'format': return '키 형식이 맞지 않습니다. 발급받은 키를 다시 붙여 넣어 주세요.';
    case 'setup': return '키나 서버 주소가 아직 없습니다. 먼저 저장해 주세요.';
    case 'timeout': return '응답이 너무 늦습니다. 잠시 뒤 다시 해 보세요.';
    case 'network': return '연결하지 못했습니다. 인터넷 연결을 확인해 주세요.';
    case 'rejected': return `키가 거절되었습니다${code}. 키가 맞는지, 아직 쓸 수 있는지 확인해 주세요.`;
    case 'quota': return `사용 한도에 걸렸습니다${code}. 요금제나 잔액을 확인해 주세요.`;
    case 'server': return `AI 회사 서버가 바쁘거나 멈췄습니다${code}. 잠시 뒤 다시 해 보세요.`;
    default: return `뜻밖의 응답입니다${code}.`;
  }
}

// `model_settings`'s {provider: {model, default}} as rows in provider order.
export function modelRows(settings) {
  return PROVIDERS.filter(([id]) => settings && typeof settings[id] === 'object' && settings[id] !== null)
    .map(([id, label]) => ({ id, label, model: String(settings[id].model || ''), fallback: String(settings[id].default || '') }));
}

// The order with the entry at `index` moved by `step` places; the same
// order when it would leave the list.
export function moveInOrder(order, index, step) {
  const to = index + step;
  if (index < 0 || index >= order.length || to < 0 || to >= order.length) return order.slice();
  const next = order.slice();
  [next[index], next[to]] = [next[to], next[index]];
  return next;
}

// Who answered a question put to the providers in turn, and whom it asked.
export function answeredByLine(answer) {
  const by = answer && typeof answer.provider === 'string' ? providerLabel(answer.provider) : '';
  const tried = answer && Array.isArray(answer.tried) ? answer.tried.map(providerLabel) : [];
  return [by ? `답한 곳: ${by}` : '', tried.length > 1 ? `물어본 차례: ${tried.join(' → ')}` : ''].filter(Boolean).join(' · ');
}

// The two sides of `ai_debate`'s answer: a side that failed says so with
// its failure's text and no provider.
export function debateSides(answer) {
  return ['a', 'b'].map((side) => {
    const s = answer && typeof answer[side] === 'object' && answer[side] !== null ? answer[side] : {};
    if (typeof s.text === 'string') return { side, label: providerLabel(s.provider), text: s.text, failed: false };
    return { side, label: '답하지 못한 곳', text: `답을 받지 못했습니다: ${String(s.error ?? '')}`, failed: true };
  });
}
