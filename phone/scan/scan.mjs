// The door scanner's page: a ticket's or member card's code (typed, read by
// a code reader or by the camera) checked with the shop, the entry recorded,
// and a ticket's holder registered as a member under the shop's notice.
// Every call goes sealed with the scanner's token.
'use strict';
import { $, checkedGroups, fact, groupChecks, show } from '../roles/page_basics.js';
import { call } from '../roles/sealed_call.js';

const lang = () => (window.QNLANG || document.documentElement.lang || 'ko').slice(0, 2);

function untilText(until) {
  const m = /^(\d{4})(\d{2})(\d{2})$/.exec(String(until == null ? '' : until));
  return m ? Number(m[2]) + '월 ' + Number(m[3]) + '일까지' : '';
}

let latest = 0;
let shown = null; // the answer on screen

async function check(query) {
  const mine = ++latest;
  $('status').textContent = '확인하는 중…';
  const out = await call('/api/scan/check', { query });
  if (mine !== latest) return; // an older answer never replaces a newer one
  $('status').textContent = '';
  draw(out);
}

function draw(out) {
  const verdict = $('verdict');
  const facts = $('facts');
  facts.replaceChildren();
  show($('result'), true);
  show($('why'), false);
  show($('enter'), false);
  show($('join'), false);
  show($('enter-out'), false);
  show($('member'), false);
  shown = null;
  if (!out.ok) {
    verdict.className = 'verdict none';
    verdict.textContent = '확인하지 못했습니다';
    $('why').textContent = out.error;
    show($('why'), true);
    return;
  }
  const a = out.data;
  if (!a.found) {
    verdict.className = 'verdict none';
    verdict.textContent = '찾지 못함';
    return;
  }
  shown = a;
  const pass = a.kind === 'pass';
  verdict.className = a.valid === true ? 'verdict yes' : 'verdict no';
  verdict.textContent = a.valid === true ? '들어오세요' : '안 됩니다';
  if (a.valid !== true && a.why != null && a.why !== '') {
    $('why').textContent = String(a.why);
    show($('why'), true);
  }
  if (a.name != null && a.name !== '') fact(facts, pass ? '표' : '이름', String(a.name));
  if (a.asset != null && a.asset !== '') fact(facts, pass ? '코드' : '회원 번호', String(a.asset));
  if (pass) {
    const last = untilText(a.until);
    if (last) fact(facts, '마지막 날', last);
    if (a.left != null) fact(facts, '남은 날', String(a.left) + '일');
    if (Number(a.used_today) > 0) fact(facts, '오늘 입장', String(a.used_today) + '번');
  } else if (a.left != null) {
    fact(facts, '남은 것', String(a.left));
  }
  show($('enter'), a.valid === true && typeof a.asset === 'string' && a.asset !== '');
  show($('join'), pass && typeof a.asset === 'string' && a.asset !== '');
}

$('ask').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const q = $('q').value.trim();
  if (!q) return;
  check(q);
  $('q').select();
});

$('enter').addEventListener('click', async () => {
  if (!shown) return;
  const btn = $('enter');
  btn.disabled = true;
  const out = await call('/api/scan/in', { asset: shown.asset });
  btn.disabled = false;
  const note = $('enter-out');
  note.className = out.ok ? 'note' : 'note fail';
  note.textContent = out.ok ? '입장을 기록했습니다.' : out.error;
  show(note, true);
  if (out.ok) show(btn, false);
});

let policy = null;

function drawPolicy(p) {
  const level = p.level;
  show($('member-off'), level === 'none');
  show($('member-form'), level !== 'none');
  show($('m-phone-box'), level === 'name_last4' || level === 'name_phone');
  $('m-phone-label').textContent = level === 'name_last4' ? '전화번호 끝 4자리' : '전화번호';
  const groups = Array.isArray(p.groups) ? p.groups.filter((g) => typeof g === 'string') : [];
  groupChecks($('m-groups'), groups);
  show($('m-groups-box'), groups.length > 0);
  const texts = p.consent_text && typeof p.consent_text === 'object' ? p.consent_text : {};
  const notice = texts[lang()] || texts.ko || '';
  $('m-consent-text').textContent = typeof notice === 'string' ? notice : '';
}

$('join').addEventListener('click', async () => {
  show($('member'), true);
  show($('member-out'), false);
  if (!policy) {
    const out = await call('/api/scan/member-policy');
    if (!out.ok) {
      show($('member-form'), false);
      $('member-out').textContent = out.error;
      $('member-out').className = 'note fail';
      show($('member-out'), true);
      return;
    }
    policy = out.data;
  }
  drawPolicy(policy);
  $('m-name').focus();
});

$('m-save').addEventListener('click', async () => {
  if (!shown || !policy) return;
  const note = $('member-out');
  if (!$('m-consent').checked) {
    note.className = 'note fail';
    note.textContent = '개인정보 안내에 동의해야 등록할 수 있습니다.';
    show(note, true);
    return;
  }
  const groups = checkedGroups($('m-groups'));
  const btn = $('m-save');
  btn.disabled = true;
  const out = await call('/api/scan/member', {
    code: shown.asset,
    name: $('m-name').value.trim(),
    phone: $('m-phone').value.trim(),
    consent: true,
    consent_version: String(policy.consent_version || ''),
    memo: $('m-memo').value.trim(),
    groups,
  });
  btn.disabled = false;
  if (out.ok) {
    note.className = 'note';
    note.textContent = '회원으로 등록했습니다.';
  } else {
    // A changed notice must be shown again before the next try.
    if (out.code === 'CONSENT_VERSION_STALE') policy = null;
    note.className = 'note fail';
    note.textContent = out.error;
  }
  show(note, true);
});

// Camera reading where the browser can read codes itself.
if ('BarcodeDetector' in window && navigator.mediaDevices) {
  show($('cam'), true);
  let stream = null;
  $('cam').addEventListener('click', async () => {
    const video = $('view');
    if (stream) {
      stream.getTracks().forEach((t) => t.stop());
      stream = null;
      show(video, false);
      return;
    }
    try {
      stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } });
    } catch {
      $('status').textContent = '카메라를 열지 못했습니다.';
      return;
    }
    video.srcObject = stream;
    show(video, true);
    await video.play();
    const detector = new window.BarcodeDetector({ formats: ['qr_code'] });
    const tick = async () => {
      if (!stream) return;
      try {
        const codes = await detector.detect(video);
        if (codes.length && codes[0].rawValue) {
          $('q').value = codes[0].rawValue;
          check(codes[0].rawValue.trim());
          stream.getTracks().forEach((t) => t.stop());
          stream = null;
          show(video, false);
          return;
        }
      } catch {
        // the next frame may read
      }
      setTimeout(tick, 250);
    };
    tick();
  });
}

window.QUORN_HELP = {
  '#q': ['손님의 표나 회원 카드의 코드를 읽히거나, 이름 또는 전화번호 끝자리를 넣으세요.', '코드 읽기 기계가 있으면 이 칸에 바로 찍힙니다.'],
  '#enter': ['들어오는 것을 기록합니다.', '횟수권은 한 번이 쓰입니다.'],
  '#join': ['이 표를 회원 카드로 바꿉니다.', '손님이 개인정보 안내에 동의해야 합니다.'],
};
$('q').focus();
