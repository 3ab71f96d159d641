// The rule for a new vault password: 12 to 256 characters, at least one
// letter and one character that is neither a letter nor white space. A
// vault bound to a passkey needs none.
export const PASSWORD_MIN = 12;
export const PASSWORD_MAX = 256;

export const PASSWORD_TEXTS = {
  short: '암호는 12자 이상이어야 합니다.',
  long: '암호는 256자까지 쓸 수 있습니다.',
  letter: '암호에 글자를 하나 이상 넣어 주세요.',
  other: '암호에 숫자나 기호를 하나 이상 넣어 주세요.',
  differ: '두 암호가 같지 않습니다.',
};

// The first rule the password breaks ("short", "long", "letter", "other"),
// or null. Lengths count characters, not UTF-16 units.
export function passwordProblem(password, { passkey = false } = {}) {
  if (passkey) return null;
  const text = String(password ?? '');
  const length = Array.from(text).length;
  if (length < PASSWORD_MIN) return 'short';
  if (length > PASSWORD_MAX) return 'long';
  if (!/\p{L}/u.test(text)) return 'letter';
  if (!/[^\p{L}\s]/u.test(text)) return 'other';
  return null;
}
