import { test } from 'node:test';
import assert from 'node:assert/strict';
import { updateLine, reportSentLine, flushLine, parkedLine, previewText } from '../../ui/src/care.js';
import { reasonLine, packLine, progressLine, heardFailureText, speechFilesLine } from '../../ui/src/voice.js';

test('an update offer shows the install button only for a signed release that installs here', () => {
  const cases = [
    [{ version: null }, false, 'ok'],
    [{ version: '0.9.11', manual: false }, true, 'ok'],
    [{ version: '0.9.11', manual: true }, false, 'notice'],
    [{ version: null, blocked: 'unpublished' }, false, 'notice'],
    [{ version: null, blocked: 'target' }, false, 'notice'],
  ];
  for (const [offer, install, kind] of cases) {
    const l = updateLine(offer);
    assert.equal(l.install, install, JSON.stringify(offer));
    assert.equal(l.kind, kind, JSON.stringify(offer));
  }
  assert.match(updateLine({ version: '0.9.11', manual: false }).text, /0\.9\.11/);
});

test('a report says whether it went, was kept for later, and carried the log', () => {
  assert.equal(reportSentLine({ sent: true, log_attached: true }), '보냈습니다. 고맙습니다. 노드 기록을 함께 보냈습니다.');
  assert.equal(reportSentLine({ sent: false, parked: true, log_attached: false }), '지금은 보내지 못해 모아 두었습니다. 나중에 다시 보냅니다.');
  assert.equal(flushLine({ sent: 2, left: 0 }), '2건을 보냈습니다.');
  assert.equal(flushLine({ sent: 1, left: 3 }), '1건을 보냈고 3건이 남았습니다.');
  assert.equal(parkedLine(0), '');
  assert.equal(parkedLine(2), '보내지 못한 신고 2건이 기다립니다.');
  assert.equal(previewText({ ok: true, text: 'line', lines: 1 }), 'line');
  assert.equal(previewText({ ok: false, why: '노드 기록이 없습니다.' }), '노드 기록이 없습니다.');
});

test('the voice pack reads as its state, its progress and its reasons', () => {
  assert.equal(packLine({ installed: false, removable: false, downloading: false, done: 0, total: 398668255, last: null }),
    '목소리가 아직 없습니다 (380MB).');
  assert.equal(packLine({ installed: false, removable: true, downloading: true, done: 199334127, total: 398668255, last: null }),
    '내려받는 중… 49.9% (190/380MB)');
  assert.equal(packLine({ installed: true, removable: true, downloading: false, done: 0, total: 398668255, last: { ok: true } }),
    '목소리가 준비되어 있습니다 (380MB).');
  assert.match(packLine({ installed: false, removable: true, downloading: false, done: 0, total: 1, last: { ok: false, reason: 'network' } }), /이어 받습니다/);
  assert.equal(reasonLine({ ok: false, reason: 'nospace', needMb: 570, haveMb: 500 }), '디스크 자리가 모자랍니다. 570MB가 필요한데 500MB가 남았습니다.');
  for (const reason of ['manifest', 'busy', 'io', 'cancelled', 'mismatch', 'insecure']) assert.notEqual(reasonLine({ ok: false, reason }), '목소리를 받지 못했습니다.', reason);
  assert.equal(reasonLine({ ok: true, idle: true }), '');
  assert.equal(reasonLine({ ok: true, started: true }), '내려받기를 시작했습니다.');
  assert.equal(progressLine({ done: 398668255, total: 398668255 }), '내려받는 중… 100.0% (380/380MB)');
});

test('a recording not turned into text is told by the failure\'s kind, a cancel asked here as a stop', () => {
  const said = (kind, here = false) => heardFailureText({ kind, message: 'code' }, here);
  assert.equal(said('Conflict', true), '멈췄어요.');
  assert.match(said('Conflict'), /동의가 없어요/);
  assert.match(said('Unavailable'), /API 키가 없어요/);
  assert.match(said('NotFound'), /말소리가 들리지 않았어요/);
  assert.equal(said('Failed'), undefined, 'any other kind is told in the core words');
  assert.equal(speechFilesLine({ ok: true, sizes: [['dp', 1], ['license', 2]] }), '목소리 파일 2개가 모두 있어 타빅이 말할 수 있습니다.');
  assert.equal(speechFilesLine({ ok: false, missing: ['dp'] }), '목소리 파일 1개가 아직 없어 타빅이 소리 내어 말하지 못합니다.');
});
