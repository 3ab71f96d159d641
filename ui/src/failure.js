// How a failed command reads on the page: the core answers a text, or now
// and then a JSON value; the owner sees the core's own words, with the
// node's English put under a Korean sentence that says what failed.

// A node that cannot be reached is told once by the window (see
// `unreachable`), not by every card: its message is empty, `detail` holds
// the whole text.
export class CoreFailure extends Error {
  constructor(command, text, notFound) {
    const node = nodeFailure(text);
    const unreachable = node ? node.unreachable : false;
    super(unreachable ? '' : node ? node.text : text);
    this.command = command;
    this.notFound = notFound;
    this.unreachable = unreachable;
    this.detail = node ? node.text : text;
  }
}

// The texts of a node that cannot be reached: its credentials missing, the
// connection refused or timed out, an answer that is not the node's.
const UNREACHABLE = [
  /^Could not read .*rpcuser\/rpcpassword/s,
  /^Malformed \.cookie file/,
  /^노드에 닿지 못했습니다/,
  /^Operation timed out after \d+ milliseconds/,
  /^Node returned something that is not JSON/,
  /^Weird server reply/,
];

export const NODE_UNREACHABLE = '노드에 닿지 못했습니다. 노드가 꺼져 있거나 아직 켜지는 중입니다.';

// The node's own refusals the owner meets most, in Korean.
const NODE_SAYS = [
  [/Insufficient funds/i, '잔액이 모자랍니다.'],
  [/Invalid asset name/i, '노드가 이 자산 이름을 받지 않습니다.'],
  [/Invalid (Ravencoin |RVN )?address/i, '받는 주소가 올바르지 않습니다.'],
  [/already (in use|exists)/i, '이미 있는 이름입니다.'],
  [/passphrase.*incorrect|incorrect.*passphrase/i, '지갑 암호가 맞지 않습니다.'],
  [/wallet is locked|unlock the wallet/i, '지갑이 잠겨 있습니다. 암호가 필요합니다.'],
  [/Loading|Verifying|Rewinding|Activating best chain/i, '노드가 아직 켜지는 중입니다. 조금 뒤에 다시 해 주세요.'],
  [/fee/i, '수수료 때문에 노드가 거래를 만들지 못했습니다.'],
];

// A node call's failure as the owner reads it: {text, unreachable}, or
// null for a text that is the core's own. A node refusal comes as
// "<method>: <message>" in English.
export function nodeFailure(text) {
  if (typeof text !== 'string' || text === '') return null;
  if (UNREACHABLE.some((re) => re.test(text))) return { text: `${NODE_UNREACHABLE}\n(노드의 말: ${text})`, unreachable: true };
  const m = /^([a-z][a-z0-9_]*): ([\x20-\x7e]+)$/s.exec(text);
  if (!m) return null;
  const said = NODE_SAYS.find(([re]) => re.test(m[2]));
  return { text: `${said ? said[1] : '노드가 요청을 거절했습니다.'}\n(노드의 말: ${text})`, unreachable: false };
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

// The shell's answer for a name that no subsystem registered.
export function isNotFound(text, command) {
  return text === `Command ${command} not found`;
}
