// The IPFS file store section's forms and answers: a picked file made ready
// for the core, sizes in words, the storage limit and settings as typed,
// and the link report in lines.

// A file travels as one JSON number per byte: the page refuses big ones
// before building an answer the bridge would choke on.
export const UPLOAD_MAX_BYTES = 8 * 1024 * 1024;

// {file: {name, bytes}} for `ipfs_add_file` / `ipfs_add_bundle`, or {error}.
export function uploadOf(name, buffer) {
  const view = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  if (view.length > UPLOAD_MAX_BYTES) {
    return { error: `${name}: ${bytesText(UPLOAD_MAX_BYTES)}보다 큰 파일은 여기서 올릴 수 없습니다.` };
  }
  return { file: { name: String(name || 'file'), bytes: Array.from(view) } };
}

// "512 B", "1.5 KB", "3.2 GB": binary units, one decimal below 10.
export function bytesText(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '—';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let v = n;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i += 1;
  }
  const shown = i === 0 ? String(v) : v < 10 ? (Math.floor(v * 10) / 10).toFixed(1) : String(Math.floor(v));
  return `${shown} ${units[i]}`;
}

// The storage limit typed in gigabytes: {gb} from 5 to 500, or {error}.
export function readStorageMax(text) {
  const t = String(text ?? '').trim().replace(/\s*gb$/i, '');
  const gb = Number(t);
  if (!t || !Number.isFinite(gb) || gb < 5 || gb > 500) return { error: '5GB 에서 500GB 사이로 정해 주세요.' };
  return { gb };
}

// A setting of `ipfs_options` as typed: {value, isJson} for
// `ipfs_config_write`, or {error}.
export function configValue(option, text) {
  const t = String(text ?? '').trim();
  switch (option && option.type) {
    case 'size': {
      const m = /^(\d+(?:\.\d+)?)\s*(kb|mb|gb|tb)$/i.exec(t);
      return m ? { value: `${m[1]}${m[2].toUpperCase()}`, isJson: false } : { error: '크기는 숫자와 단위로 적어 주세요. 예: 20GB' };
    }
    case 'duration':
      return /^(\d+(h|m|s|ms))+$/.test(t) ? { value: t, isJson: false } : { error: '시간은 숫자와 단위로 적어 주세요. 예: 1h, 30m' };
    case 'number':
      return /^\d+$/.test(t) ? { value: String(Number(t)), isJson: true } : { error: '0 이상의 정수로 적어 주세요.' };
    case 'switch':
      return t === 'true' || t === 'false' ? { value: t, isJson: true } : { error: '켜기 또는 끄기를 골라 주세요.' };
    default:
      return { error: '바꿀 수 없는 설정입니다.' };
  }
}

// A setting's current value as the form shows it.
export function configText(value) {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// A version-0 CID as typed, or null.
export function cidOf(text) {
  const t = String(text ?? '').trim();
  return /^Qm[1-9A-HJ-NP-Za-km-z]{44}$/.test(t) ? t : null;
}

// The profiles the core applies, in the owner's words.
export const PROFILES = [
  { id: 'lowpower', label: '약한 컴퓨터', says: '연결과 청소를 줄여 오래된 컴퓨터를 덜 힘들게 합니다.' },
  { id: 'server', label: '서버', says: '같은 망의 다른 기기를 찾지 않습니다. 가게 밖 서버에 둘 때 씁니다.' },
  { id: 'default-networking', label: '기본 연결', says: '연결 설정을 처음 값으로 되돌립니다.' },
];

// `chain_ipfs_link` as lines: what the chain keeps, then how many of the
// wallet's files this computer keeps and which are at risk.
export function linkLines(report) {
  if (!report || typeof report !== 'object') return [];
  const lines = [];
  if (report.meaning) lines.push({ kind: 'muted', text: String(report.meaning) });
  const withFile = Number(report.with_file) || 0;
  lines.push({ kind: 'ok', text: `파일이 붙은 내 자산 ${withFile}개 중 ${Number(report.kept) || 0}개를 이 컴퓨터가 보존하고 있습니다.` });
  const risky = Array.isArray(report.at_risk_names) ? report.at_risk_names : [];
  if (Number(report.at_risk) > 0) {
    const more = Number(report.at_risk) > risky.length ? ' 외' : '';
    lines.push({ kind: 'error', text: `보존하지 않은 파일 ${report.at_risk}개: ${risky.join(', ')}${more}` });
  }
  if (report.gc_period) lines.push({ kind: 'muted', text: `정리 주기: ${report.gc_period}` });
  return lines;
}

// The text of base64 bytes read by `creator_cid_read` (UTF-8).
export function base64Text(b64) {
  const bin = atob(String(b64 || ''));
  const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: false }).decode(bytes);
}

// A JSON document in a text, or null.
export function jsonDoc(text) {
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' ? v : null;
  } catch (_) {
    return null;
  }
}

// What `content_kind` found, in a few words.
export function kindText(kind) {
  if (!kind || kind.available !== true) return '지금 이 컴퓨터에서 열 수 없습니다.';
  const what = kind.is_dir ? `폴더 (${Array.isArray(kind.entries) ? kind.entries.length : 0}개)`
    : kind.is_image ? '사진' : kind.is_video ? '영상' : kind.is_audio ? '소리' : kind.is_pdf ? 'PDF' : kind.mime || '파일';
  return typeof kind.size === 'number' ? `${what} · ${bytesText(kind.size)}` : what;
}
