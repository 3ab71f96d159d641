// 타빅's owner question and voice: the owner's question answered, a question
// said aloud refused without the owner's consent, heard once consent is
// given, stopped while the service is slow, the microphone settings asked
// for, and the voice files' state and the missing licence on the AI screen.
// Prints {ownerAnswer, ownerBy, noConsent, noConsentKind, heard, heardSaid,
// cancelled, micSettings, micAsked, speechFiles, noLicence}.
//   node tavik_voice.mjs <page url> <the AI double's control address>
import { main, pastStartUp, openScreen, shots } from './browser.mjs';

const [url, aiControl] = process.argv.slice(2);

// Waits until the AI double has been asked `count` times at `path`.
async function servedAt(path, count) {
  for (const until = Date.now() + 30000; Date.now() < until; await new Promise((r) => setTimeout(r, 50))) {
    const asked = await (await fetch(`${aiControl}/sim/requests`)).json();
    if (asked.filter((r) => r.path === path).length >= count) return;
  }
  throw new Error(`the AI double was not asked ${count} times at ${path}`);
}
const seen = {};
const LONG = { timeout: 30000 };

// A microphone and recorder that give one short WebM recording.
function fakeMicrophone() {
  const bytes = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 0x72, 0x65, 0x73, 0x74]);
  if (!navigator.mediaDevices) Object.defineProperty(navigator, 'mediaDevices', { value: {} });
  navigator.mediaDevices.getUserMedia = async () => ({ getTracks: () => [] });
  window.MediaRecorder = class extends EventTarget {
    constructor() {
      super();
      this.mimeType = 'audio/webm;codecs=opus';
    }
    start() {}
    stop() {
      const ev = new Event('dataavailable');
      ev.data = new Blob([bytes], { type: this.mimeType });
      this.dispatchEvent(ev);
      this.dispatchEvent(new Event('stop'));
    }
  };
}

await main(async (page) => {
  await pastStartUp(page, url);
  let screen = await openScreen(page, 'tavik');
  await screen.locator('select[name="tavik-provider"]').selectOption('anthropic');
  const owner = screen.locator('[data-card="tavik-owner-ask"]');
  await owner.locator('textarea[name="owner-question"]').fill('오늘 장사는 어땠어?');
  await owner.getByRole('button', { name: '묻기' }).click();
  await owner.locator('p[data-owner-answer]:not([hidden])').waitFor(LONG);
  seen.ownerAnswer = await owner.locator('p[data-owner-answer]').textContent();
  seen.ownerBy = await owner.locator('p[data-answered-by]').textContent();

  await page.evaluate(fakeMicrophone);
  const speakOnce = async () => {
    const speak = screen.locator('[data-card="tavik-ask"] [data-part="speak"]');
    await speak.locator('select[name="voice-provider"]').selectOption('openai');
    await speak.getByRole('button', { name: '말하기' }).click();
    await speak.getByRole('button', { name: '다 말했어요' }).click();
    return speak;
  };
  let speak = await speakOnce();
  const error = speak.locator('p.error:not([hidden])');
  await error.waitFor(LONG);
  seen.noConsent = await error.textContent();
  seen.noConsentKind = await error.getAttribute('data-kind');

  // The owner allows the service on the AI screen.
  let ai = await openScreen(page, 'ai');
  const saved = page.waitForResponse((r) => r.url().includes('/__invoke/voice_set_consent'));
  await ai.locator('input[name="voice-consent-openai"]').check();
  await saved;

  screen = await openScreen(page, 'tavik');
  speak = await speakOnce();
  await speak.locator('p.ok:not([hidden])').waitFor(LONG);
  seen.heardSaid = await speak.locator('p.ok').textContent();
  seen.heard = await screen.locator('textarea[name="tavik-question"]').inputValue();
  await shots(page, 'tavik-voice');

  // The service is slow now: the owner stops it while it works.
  speak = await speakOnce();
  await servedAt('/o/v1/audio/transcriptions', 2);
  await speak.getByRole('button', { name: '멈추기' }).click();
  await speak.locator('p.error:not([hidden])').waitFor(LONG);
  seen.cancelled = await speak.locator('p.error').textContent();

  await speak.getByRole('button', { name: '마이크 설정 열기' }).click();
  await speak.locator('p.error:not([hidden])', { hasText: '마이크' }).waitFor(LONG);
  seen.micSettings = await speak.locator('p.error').textContent();
  seen.micAsked = await page.evaluate(() => window.__qsCalls.includes('voice_open_microphone_settings'));

  ai = await openScreen(page, 'ai');
  const pack = ai.locator('[data-card="voice-pack"]');
  await pack.locator('p[data-voice-files]', { hasText: '목소리 파일' }).waitFor(LONG);
  seen.speechFiles = await pack.locator('p[data-voice-files]').textContent();
  await pack.getByRole('button', { name: '목소리 라이선스 보기' }).click();
  await pack.locator('p.error:not([hidden])').waitFor(LONG);
  seen.noLicence = await pack.locator('p.error').textContent();
});

console.log(JSON.stringify(seen));
