// The voice pack's licence read through the raw answer of the core and
// shown on the AI screen. Prints {licence}.
//   node voice_licence.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  await pastStartUp(page, url);
  const ai = await openScreen(page, 'ai');
  const pack = ai.locator('[data-card="voice-pack"]');
  await pack.getByRole('button', { name: '목소리 라이선스 보기' }).click();
  await pack.locator('pre[data-voice-licence]:not([hidden])').waitFor({ timeout: 30000 });
  seen.licence = await pack.locator('pre[data-voice-licence]').textContent();
});

console.log(JSON.stringify(seen));
