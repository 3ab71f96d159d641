// The assets screen's forms: an issue and a reissue read from what was
// typed, and the name check told in the owner's words.
import { readNumber } from './send.js';

// A quantity as typed ("1,000" too); null when not a positive number with
// at most 8 decimals.
function readQty(text) {
  const n = readNumber(text, 8);
  return n.ok && n.value > 0 ? n.value : null;
}

// The issue form as `issue_asset` arguments: {args} or {error}.
export function readIssue(form) {
  const name = String(form.name || '').trim();
  if (!name) return { error: '자산 이름을 적어 주세요.' };
  const qty = readQty(form.qty);
  if (qty === null) return { error: '수량은 0보다 큰 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  const units = Number(String(form.units ?? '').trim() || '0');
  if (!Number.isInteger(units) || units < 0 || units > 8) return { error: '나눌 자리는 0부터 8까지입니다.' };
  if (qty * 10 ** units !== Math.round(qty * 10 ** units)) return { error: `수량은 소수점 아래 ${units}자리까지만 쓸 수 있습니다.` };
  const args = { name, qty, units, reissuable: form.reissuable === true };
  const ipfs = String(form.ipfs || '').trim();
  if (ipfs) args.ipfsHash = ipfs;
  return { args };
}

// The reissue form as `reissue` arguments (without the passphrase).
export function readReissue(asset, form) {
  const qty = readQty(form.qty);
  if (qty === null) return { error: '더 찍을 수량을 0보다 큰 숫자로 적어 주세요.' };
  const args = { asset, qty, keepReissuable: form.keepReissuable !== false };
  const ipfs = String(form.ipfs || '').trim();
  if (ipfs) args.newIpfs = ipfs;
  return { args };
}

// The kinds of name the core tells apart, in the owner's words.
const NAME_KINDS = {
  root: '루트 자산', sub: '하위 자산', unique: '고유 자산', qualifier: '자격 증명', restricted: '제한 자산',
};

// The name check as lines: the core's problems as they are, else the kind
// the name makes, what it burns and whether it is taken.
export function nameLines(check, taken) {
  if (!check || typeof check !== 'object') return [];
  if (!check.valid) return (Array.isArray(check.problems) ? check.problems : []).map((p) => ({ kind: 'error', text: String(p) }));
  const kind = check.kind ? NAME_KINDS[check.kind] ?? String(check.kind) : '';
  const lines = [{ kind: 'ok', text: `쓸 수 있는 모양입니다${kind ? ` (${kind})` : ''}${typeof check.burn === 'number' ? ` · 만들 때 ${check.burn} RVN이 태워집니다` : ''}` }];
  if (taken === true) lines.push({ kind: 'error', text: '이미 누군가 만든 이름입니다.' });
  return lines;
}

// The assets the wallet can print more of: owner of it, and reissuable.
export function canReissue(entry) {
  return !!entry && entry.mine === true && entry.reissuable === true && !/[!#~]/.test(String(entry.name || ''));
}

// --- the road of an issue whose answer may never come back
//
// Before a send the core is asked whether an earlier issue of the name is
// still open; the name is marked "sending"; afterwards the mark is cleared,
// or turned "unknown" when the node never said whether it went out. The
// names left unknown are remembered in the page so that the next visit asks
// again without the owner retyping them.

// A failure (a CoreFailure, or anything with its `kind`) of a send whose
// outcome is unknown.
export function isSentUnknown(failure) {
  return Boolean(failure) && typeof failure === 'object' && failure.kind === 'SentUnknown';
}

// What an `issue_unknown_check` state means for sending the name again:
// null when nothing stands in the way.
const HELD = {
  sending: '이 이름은 지금 보내는 중입니다. 끝날 때까지 기다려 주세요.',
  unknown: '이 이름의 앞선 발행이 기록됐는지 아직 모릅니다. 같은 것을 다시 보내지 말고 확인될 때까지 기다려 주세요.',
  pending: '이 이름의 발행이 이미 블록에 담기기를 기다리고 있습니다. 다시 보내지 마세요.',
  landed: '이 이름은 이미 발행됐습니다. 내 자산 목록을 확인해 주세요.',
};
export function heldBack(check) {
  const state = check && typeof check === 'object' ? check.state : undefined;
  if (state === 'none') return null;
  return HELD[state] || '앞선 발행이 어떻게 됐는지 알 수 없어 보내지 않았습니다. 잠시 뒤 다시 해 주세요.';
}

// One state of a remembered name as the owner reads it.
export function unknownLine(state) {
  if (state === 'none') return '기록을 찾지 못해 확인을 끝냈습니다. 자산 목록에 없으면 보내지지 않은 것입니다.';
  if (state === 'landed') return '기록됐습니다.';
  return HELD[state] || String(state ?? '');
}

// The names left unknown, kept in the page's storage (names only).
const MEMO_KEY = 'qs.assets.unknown';
export function unknownMemo(storage) {
  const read = () => {
    try {
      const list = JSON.parse(storage.getItem(MEMO_KEY) || '[]');
      return Array.isArray(list) ? list.filter((t) => t && typeof t.name === 'string') : [];
    } catch (_) {
      return [];
    }
  };
  const write = (list) => {
    try {
      storage.setItem(MEMO_KEY, JSON.stringify(list));
    } catch (_) {
      // A page without storage asks again only while it stays open.
    }
  };
  return {
    list: read,
    remember(target) {
      write([...read().filter((t) => t.name !== target.name), { name: target.name, kind: target.kind, probe: target.probe }]);
    },
    forget(name) {
      write(read().filter((t) => t.name !== name));
    },
  };
}

// Sends one issue along the road. `target` is {name, kind, probe}; `send`
// makes the call; `open` wraps everything after the check (the wallet
// opened around the send). Answers {value, warn?}, {held} or {error,
// unknown}, with the send's failure's `kind`. The road's own commands
// missing leaves only the send.
export async function issueRoad(invoke, target, send, { memo, open = (f) => f() } = {}) {
  const args = { name: target.name, kind: target.kind };
  if (target.probe) args.probe = target.probe;
  let road = true;
  try {
    const held = heldBack(await invoke('issue_unknown_check', args));
    if (held) return { held };
  } catch (e) {
    if (!e.notFound) return { error: e, unknown: false };
    road = false;
  }
  return open(async () => {
    if (road) {
      try {
        await invoke('issue_unknown_mark', { ...args, state: 'sending' });
      } catch (e) {
        return { error: e, unknown: false };
      }
    }
    try {
      const value = await send();
      if (!road) return { value };
      const warn = await invoke('issue_unknown_clear', { name: target.name }).then(() => undefined, (e) => (e.unreachable ? undefined : e));
      return warn ? { value, warn } : { value };
    } catch (e) {
      const lost = isSentUnknown(e);
      if (road && lost) {
        await invoke('issue_unknown_mark', { ...args, state: 'unknown' }).catch(() => {});
        memo?.remember(target);
      } else if (road) {
        await invoke('issue_unknown_clear', { name: target.name }).catch(() => {});
      }
      return { error: e, unknown: lost };
    }
  });
}

// --- restricted assets, qualifiers, unique batches, tags and freezes

const withMark = (mark, name) => {
  const t = String(name ?? '').trim();
  return !t || t.startsWith(mark) ? t : mark + t;
};
const addressOf = (text) => String(text ?? '').trim();
const optional = (args, key, text) => {
  const t = String(text ?? '').trim();
  if (t) args[key] = t;
  return args;
};
function readUnits(text) {
  const units = Number(String(text ?? '').trim() || '0');
  return Number.isInteger(units) && units >= 0 && units <= 8 ? units : null;
}

// `issue_restricted` arguments (without the passphrase); the name gets its "$".
export function readRestricted(form) {
  const name = withMark('$', form.name);
  if (name.length < 2) return { error: '제한 자산 이름을 적어 주세요.' };
  const qty = readQty(form.qty);
  if (qty === null) return { error: '수량은 0보다 큰 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  const units = readUnits(form.units);
  if (units === null) return { error: '나눌 자리는 0부터 8까지입니다.' };
  const verifier = String(form.verifier ?? '').trim();
  if (!verifier) return { error: '누가 받을 수 있는지(자격 조건)를 적어 주세요. 예: #KYC' };
  const toAddress = addressOf(form.toAddress);
  if (!toAddress) return { error: '받을 주소를 적어 주세요.' };
  return { args: optional({ name, qty, verifier, toAddress, units, reissuable: form.reissuable === true }, 'ipfsHash', form.ipfs) };
}

// `issue_qualifier` arguments; the name gets its "#"; 1 to 10 whole tokens.
export function readQualifier(form) {
  const name = withMark('#', form.name);
  if (name.length < 2) return { error: '자격 증명 이름을 적어 주세요.' };
  const qty = Number(String(form.qty ?? '').trim() || '1');
  if (!Number.isInteger(qty) || qty < 1 || qty > 10) return { error: '자격 증명은 1개부터 10개까지 만들 수 있습니다.' };
  return { args: { name, qty } };
}

// `issue_many_unique` arguments: tags one per line or comma, blanks and
// repeats dropped, at most 60.
export const UNIQUE_BATCH_MAX = 60;
export function readUniqueBatch(form) {
  const root = String(form.root ?? '').trim().replace(/#.*$/, '');
  if (!root) return { error: '어느 자산 아래에 만들지 적어 주세요.' };
  const tags = [...new Set(String(form.tags ?? '').split(/[\n,]/).map((t) => t.trim()).filter(Boolean))];
  if (tags.length === 0) return { error: '만들 태그를 한 줄에 하나씩 적어 주세요.' };
  if (tags.length > UNIQUE_BATCH_MAX) return { error: `한 번에 ${UNIQUE_BATCH_MAX}개까지만 만들 수 있습니다. 지금 ${tags.length}개입니다.` };
  return { args: optional({ root, tags }, 'toAddress', form.toAddress) };
}

// `tag_address` / `untag_address` arguments; the tag is a qualifier name.
export function readTagging(form) {
  const tag = withMark('#', form.tag);
  if (tag.length < 2) return { error: '붙일 자격 증명 이름을 적어 주세요.' };
  const address = addressOf(form.address);
  if (!address) return { error: '주소를 적어 주세요.' };
  return { args: { tag, address } };
}

// `freeze` / `unfreeze` arguments: one address, or the whole asset.
export function readFreeze(form) {
  const asset = withMark('$', form.asset);
  if (asset.length < 2) return { error: '제한 자산 이름을 적어 주세요.' };
  const wholeAsset = form.wholeAsset === true;
  const args = { asset, wholeAsset };
  if (wholeAsset) return { args };
  const address = addressOf(form.address);
  if (!address) return { error: '주소를 적거나 「자산 전체」를 고르세요.' };
  return { args: { ...args, address } };
}

// The road's target for each kind of issue: the record's name, its kind,
// and the name the chain will show.
export function roadTarget(command, args) {
  switch (command) {
    case 'issue_asset': {
      const kind = args.name.includes('#') ? 'unique' : args.name.includes('/') ? 'sub' : 'root';
      return { name: args.name, kind, probe: args.name };
    }
    case 'reissue': return { name: args.asset, kind: 'reissue', probe: args.asset };
    case 'issue_restricted': return { name: args.name, kind: 'restricted', probe: args.name };
    case 'issue_qualifier': return { name: args.name, kind: 'qualifier', probe: args.name };
    case 'issue_many_unique': {
      const first = `${args.root}#${args.tags[0]}`;
      return { name: first, kind: 'bulk', probe: first };
    }
    default: return null;
  }
}

// A list answer of the node (tags, addresses, restrictions) as lines.
export function listLines(answer) {
  if (Array.isArray(answer)) return answer.map((x) => (typeof x === 'string' ? x : JSON.stringify(x)));
  if (answer && typeof answer === 'object') return Object.entries(answer).map(([k, v]) => `${k}: ${typeof v === 'string' ? v : JSON.stringify(v)}`);
  return answer === null || answer === undefined ? [] : [String(answer)];
}

// Where the owner token an issue spends sits (an `owner_pin_ready`
// answer), in one line; '' when the issue needs none.
export function pinLine(r) {
  const token = r && typeof r.owner_token === 'string' ? r.owner_token : '';
  if (!token) return '';
  if (r.owner_pinned === true) return `소유권 토큰 ${token}이(가) 지갑의 주소 ${r.owner_address} 한 곳에 있습니다. 이 주소로 만듭니다.`;
  switch (r.owner_why) {
    case 'not_found': return `지갑에 소유권 토큰 ${token}이(가) 없습니다.`;
    case 'many': return `소유권 토큰 ${token}이(가) 여러 곳에 나뉘어 있습니다. 한 주소로 모아 두면 더 안전하게 만들 수 있습니다.`;
    case 'not_mine': return `소유권 토큰 ${token}이(가) 있는 주소를 노드가 이 지갑의 것으로 보지 않습니다.`;
    default: return `소유권 토큰 ${token}이(가) 어디 있는지 노드에서 읽지 못했습니다.`;
  }
}
