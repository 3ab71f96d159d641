// The bookings screen and the move card: a paid time-slot booking
// cancelled; a class made, booked past its seats and a booking cancelled so
// that the first waiting moves in; a group buy's short order marked
// refunded, a waybill refused and then stored, the order window set and a
// waiting request cancelled; the network move refused with the core's
// words. Prints {said, moveRefusal}.
//   node bookings.mjs <page url> <booking address>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, bookingAddress] = process.argv.slice(2);
const seen = { said: [] };

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'bookings');

  // Time slots: the paid booking is listed, and gone once cancelled.
  const slots = screen.locator('[data-card="slot-bookings"]');
  const booked = slots.locator(`tr[data-booking="${bookingAddress}"]`);
  await booked.waitFor({ timeout: 20000 });
  assert.equal(await booked.getAttribute('data-state'), 'paid');
  await booked.getByRole('button', { name: '예약 취소' }).click();
  await booked.waitFor({ state: 'detached', timeout: 20000 });
  await slots.getByRole('button', { name: '빈 시간 보기' }).click();
  await slots.locator('.bookings-slots > *').first().waitFor({ timeout: 20000 });

  // A class of one seat: the second booking waits, and moves in when the
  // first is cancelled.
  const classes = screen.locator('[data-card="sessions"]');
  const form = classes.locator('form[data-form="session"]');
  await form.locator('input[name="seats"]').fill('0');
  await form.locator('input[name="title"]').fill('도자기 원데이');
  await form.locator('input[name="starts"]').fill('2099-12-20T14:00');
  await form.getByRole('button', { name: '수업 저장' }).click();
  assert.match(await form.locator('.error').textContent(), /자리 수/);
  await form.locator('input[name="seats"]').fill('1');
  await form.locator('input[name="minutes"]').fill('90');
  await form.locator('input[name="price"]').fill('35,000');
  await form.locator('input[name="place"]').fill('2층 작업실');
  await form.getByRole('button', { name: '수업 저장' }).click();
  await form.locator('.ok').waitFor({ timeout: 20000 });
  const session = classes.locator('.bookings-session', { hasText: '도자기 원데이' });
  await session.waitFor({ timeout: 20000 });

  async function book(name) {
    const f = session.locator('form[data-form="session-book"]');
    await f.locator('input[name="book-name"]').fill(name);
    await f.getByRole('button', { name: '예약 받기' }).click();
    await session.locator(`li[data-person="${name}"]`).waitFor({ timeout: 20000 });
    const said = session.locator('.session-said');
    await said.waitFor({ timeout: 20000 });
    seen.said.push(await said.textContent());
  }
  await book('김하나');
  await book('이두리');
  assert.match(await session.locator('li[data-person="이두리"]').textContent(), /^대기/);
  await session.locator('li[data-person="김하나"]').getByRole('button', { name: '취소' }).click();
  await session.locator('li[data-person="김하나"]').waitFor({ state: 'detached', timeout: 20000 });
  await session.locator('.session-said', { hasText: '이두리' }).waitFor({ timeout: 20000 });
  seen.said.push(await session.locator('.session-said').textContent());
  assert.doesNotMatch(await session.locator('li[data-person="이두리"]').textContent(), /^대기/);

  // Group buys.
  const groups = screen.locator('[data-card="group-buys"]');
  const short = groups.locator('[data-item="귤 한 상자"]');
  await short.waitFor({ timeout: 20000 });
  assert.equal(await short.getAttribute('data-state'), 'short');
  await short.locator('tr[data-order="o-1"]').getByRole('button', { name: '환불한 것으로 표시' }).click();
  await short.locator('tr[data-order="o-1"] td', { hasText: '환불함' }).waitFor({ timeout: 20000 });

  const full = groups.locator('[data-item="사과 한 상자"]');
  const ship = full.locator('tr[data-order="o-2"] form[data-form="ship"]');
  await ship.locator('select[name="carrier"]').selectOption('우체국');
  await ship.locator('input[name="waybill"]').fill('123');
  await ship.getByRole('button', { name: '송장 넣기' }).click();
  assert.match(await groups.locator('p.error[role="alert"]').textContent(), /송장번호/);
  await ship.locator('input[name="waybill"]').fill('1234-5678-9012');
  await ship.getByRole('button', { name: '송장 넣기' }).click();
  await full.locator('tr[data-order="o-2"] a', { hasText: '우체국 123456789012' }).waitFor({ timeout: 20000 });

  const windowForm = groups.locator('form[data-form="gb-window"]');
  await windowForm.locator('input[name="window-hours"]').fill('48');
  await windowForm.getByRole('button', { name: '정하기' }).click();
  await full.locator('li[data-wait="7"]').getByRole('button', { name: '대기 취소' }).click();
  await full.locator('li[data-wait="7"]').waitFor({ state: 'detached', timeout: 20000 });
  assert.equal(await windowForm.locator('input[name="window-hours"]').inputValue(), '48');
  await shots(page, 'bookings');

  // Moving to another computer: the core's refusal is the guidance.
  const settings = await openScreen(page, 'settings');
  const move = settings.locator('[data-card="move"]');
  await move.getByRole('button', { name: '이 컴퓨터에서 보내기' }).click();
  const notice = move.locator('p.notice');
  await notice.waitFor({ timeout: 20000 });
  seen.moveRefusal = await notice.textContent();
  assert.equal(await move.locator('p.error').isHidden(), true);
});

console.log(JSON.stringify(seen));
