// The three ways this computer can be used, as the owner chooses them on
// first run and in the settings.

export const MODES = [
  {
    id: 'help',
    label: '돕기',
    says: '노드와 IPFS 파일창고를 켜서 레이븐 네트워크를 돕습니다. 컴퓨터를 늘 깨워 두지는 않습니다.',
  },
  {
    id: 'wallet',
    label: '지갑',
    says: '지갑으로만 씁니다. 가게 서버와 IPFS, 바깥 연결은 켜지 않으며, 고르는 순간 돌고 있던 IPFS와 바깥 연결을 끕니다.',
  },
  {
    id: 'shop',
    label: '장사',
    says: '가게를 엽니다. 가게 서버와 IPFS를 켜고, 손님을 놓치지 않도록 컴퓨터를 깨워 둡니다.',
  },
];

// The label of a mode answer ({mode, chosen, inferred}); a hand-written mode
// outside the three is shown as it is.
export function modeLabel(answer) {
  if (!answer || !answer.chosen) return '아직 고르지 않았습니다';
  const m = MODES.find((x) => x.id === answer.mode);
  const name = m ? m.label : answer.mode;
  return answer.inferred ? `${name} (가게 정보를 보고 정했습니다)` : name;
}

// Why the computer is kept awake, from `awake_status`'s `why` code, as the
// owner reads it; nothing for a code this page does not know.
const AWAKE_WHY = {
  shop: '가게 모드라서 밤새 들어오는 입금을 받도록 깨워 둡니다.',
  reindex: '노드가 블록을 다시 훑는 동안 깨워 둡니다.',
};
export function awakeWhy(code) {
  return Object.prototype.hasOwnProperty.call(AWAKE_WHY, code) ? AWAKE_WHY[code] : '';
}

// Whether the computer serves the shop: not in the wallet mode, where the
// shop server never starts (a mode not yet read counts as serving).
export function servesShop(answer) {
  return !(answer && answer.mode === 'wallet');
}
