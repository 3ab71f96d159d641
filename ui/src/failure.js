// How a failed command reads on the page: the core answers a text with its
// kind (the name of one of the core's error kinds), or now and then a JSON
// value; the owner sees the core's own words, with the node's English put
// under a Korean sentence that says what failed.
//
// A screen decides by the failure's kind and flags, never by its words: a
// CoreFailure holds its text where only the showing helpers below read it
// (`message`, `String(f)` and JSON give none of it), and they write it into
// an element.
import { h, rich, show } from './dom.js';

// The words of each CoreFailure: {text, detail}.
const words = new WeakMap();

// The opening the core writes on a sent-unknown text; the kind says so, the
// owner does not read it.
const SENT_UNKNOWN = 'SENT_UNKNOWN: ';

// A node that cannot be reached (kind NodeUnreachable) is told once by the
// window (see `unreachable`), not by every card: its text is empty unless a
// helper is asked to say it (`sayUnreachable`).
export class CoreFailure extends Error {
  constructor(command, text, kind = 'Failed', code = null) {
    super();
    this.name = 'CoreFailure';
    const node = nodeFailure({ text, kind, code });
    let said = node ? node.text : String(text ?? '');
    // The Korean sentence alone, for a screen that shows no node's English.
    const plain = node && !node.unreachable ? refusalSentence(code) : said;
    // The kind decided; the opening is only dropped from what is shown.
    if (kind === 'SentUnknown' && said.startsWith(SENT_UNKNOWN)) said = said.slice(SENT_UNKNOWN.length);
    this.command = command;
    this.kind = kind;
    // The refusal's name where the core gave one ("NOT_MEMBER", a node's
    // "INSUFFICIENT_FUNDS"): what a screen decides by beside the kind.
    this.code = code || null;
    this.notFound = isNotFound({ kind });
    this.unreachable = node ? node.unreachable : false;
    words.set(this, { text: this.unreachable ? '' : said, detail: said, plain: this.unreachable ? '' : plain });
  }

  toString() {
    return this.name;
  }
}

// What a helper shows for `failure`: a page's own text as it is, a
// CoreFailure's words, a page's own Error by its message, anything else by
// failureText. `how` is a text (the page's own words for it) or
// {words, sayUnreachable, nodeWords, before, after, orElse}; nodeWords
// false leaves a node refusal's English out.
function wordsOf(failure, how) {
  const o = typeof how === 'string' ? { words: how } : how || {};
  let text;
  if (typeof o.words === 'string') text = o.words;
  else if (typeof failure === 'string') text = failure;
  else if (words.has(failure)) text = words.get(failure)[o.sayUnreachable && failure.unreachable ? 'detail' : o.nodeWords === false ? 'plain' : 'text'];
  else if (failure === null || failure === undefined) text = '';
  else text = failureText(failure);
  if (text === '') return o.orElse || '';
  return `${o.before || ''}${text}${o.after || ''}`;
}

// A failure on an error line: the text the owner reads, with the failure's
// kind kept on the line (`data-kind`) for what decides by it.
export function showFailure(el, failure, how) {
  show(el, wordsOf(failure, how));
  if (failure?.kind) el.dataset.kind = failure.kind;
}

// A failure's words as nodes to put among others (a fragment: appended, it
// leaves only its words).
export function failureWords(failure, how) {
  const out = document.createDocumentFragment();
  out.append(...rich(wordsOf(failure, how)));
  return out;
}

// A failure as its own error paragraph (or `tag`), with its kind.
export function failureLine(failure, how, tag = 'p') {
  return h(tag, { class: 'error', 'data-kind': failure?.kind }, failureWords(failure, how));
}

// The window's yes/no question in lines: the page's own texts, and
// failures in their words; answers the owner's choice.
export function confirmLines(lines) {
  return window.confirm(lines.map((line) => wordsOf(line)).join('\n'));
}

export function alertFailure(failure) {
  return window.alert(wordsOf(failure));
}

// The window's sentence while a node that cannot be reached has not said
// more.
export const NODE_UNREACHABLE = '노드에 닿지 못했습니다. 노드가 꺼져 있거나 아직 켜지는 중입니다.';

// The node's own refusals the owner meets most, in Korean, by the name the
// core reads from the node's words.
const NODE_SAYS = {
  INSUFFICIENT_FUNDS: '잔액이 모자랍니다.',
  INVALID_ASSET_NAME: '노드가 이 자산 이름을 받지 않습니다.',
  INVALID_ADDRESS: '받는 주소가 올바르지 않습니다.',
  NAME_TAKEN: '이미 있는 이름입니다.',
  WRONG_PASSPHRASE: '지갑 암호가 맞지 않습니다.',
  WALLET_LOCKED: '지갑이 잠겨 있습니다. 암호가 필요합니다.',
  NODE_STARTING: '노드가 아직 켜지는 중입니다. 조금 뒤에 다시 해 주세요.',
  FEE: '수수료 때문에 노드가 거래를 만들지 못했습니다.',
};

// The Korean sentence of a node refusal by its name.
function refusalSentence(code) {
  return Object.hasOwn(NODE_SAYS, code) ? NODE_SAYS[code] : '노드가 요청을 거절했습니다.';
}

// A node call's failure ({text, kind, code}) as the owner reads it: {text,
// unreachable}, or null for a text that is the core's own. A node that
// cannot be reached (kind NodeUnreachable) comes with the core's Korean
// sentence for it; a node refusal (kind NodeRefused) with the node's own
// words, "<method>: <message>" in English, which go under a Korean sentence
// chosen by the refusal's name.
export function nodeFailure({ text, kind, code = null }) {
  if (typeof text !== 'string') return null;
  if (kind === 'NodeUnreachable') return { text: text || NODE_UNREACHABLE, unreachable: true };
  if (kind !== 'NodeRefused' || text === '') return null;
  return { text: `${refusalSentence(code)}\n(노드의 말: ${text})`, unreachable: false };
}

// The text of a rejection: a text as it is; an object by its message-like
// member; anything else as JSON.
export function failureText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object') {
    for (const key of ['message', 'error', 'why', 'say']) {
      if (typeof reason[key] === 'string' && reason[key] !== '') return reason[key];
    }
  }
  try {
    return JSON.stringify(reason);
  } catch (_) {
    return String(reason);
  }
}

// The shell's answer for a name that no subsystem registered: a failure
// of kind NoCommand.
export function isNotFound(failure) {
  return Boolean(failure) && failure.kind === 'NoCommand';
}
