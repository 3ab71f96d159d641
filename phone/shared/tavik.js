// The assistant persona on the phone: whether it is awake (asked once per
// page), and where it appears. Asleep, the owner sees a sleeping face with
// what to do; a guest sees nothing of it at all.
const FACE_SLEEP = '/dorod-sleep.webp';
const FACE_HELLO = '/dorod-hello.webp';

let asked = null;

function status() {
  if (!asked) {
    asked = fetch('/api/ai-status', { cache: 'no-store' })
      .then((res) => (res.ok ? res.json() : { awake: false }))
      .then((a) => !!(a && a.awake === true))
      .catch(() => false);
  }
  return asked;
}

function sleepingBox() {
  const box = document.createElement('div');
  box.className = 'qs-tavik-sleep';
  Object.assign(box.style, { display: 'flex', gap: '10px', alignItems: 'center', padding: '10px 0' });
  const img = document.createElement('img');
  img.src = FACE_SLEEP;
  img.alt = '';
  img.width = 56;
  img.height = 56;
  const text = document.createElement('p');
  text.style.margin = '0';
  text.textContent = '타빅이 자고 있어요. 가게 컴퓨터의 AI 화면에서 AI 키를 넣으면 깨어납니다.';
  box.append(img, text);
  return box;
}

// Runs `awake` when the assistant is awake; otherwise shows the sleeping
// face in `host` for the owner, or hides `host` for everyone else.
function mount(host, who, awake) {
  return status().then((on) => {
    if (on) {
      if (typeof awake === 'function') awake();
      return true;
    }
    if (!host) return false;
    if (who === 'owner') {
      host.replaceChildren(sleepingBox());
      host.hidden = false;
    } else {
      host.hidden = true;
      host.style.display = 'none';
    }
    return false;
  });
}

window.Tavik = { status, mount, sleepingBox, FACE_SLEEP, FACE_HELLO };
