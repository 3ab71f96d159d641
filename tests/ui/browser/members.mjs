// The members screen: a member saved with the customer's consent, checked
// in from the list, a memo written and deleted, groups saved and one
// renamed, a ticket of a paid order turned into a member, and a door
// registered; the fans' rooms read and an announcement refused. Prints
// {saved, groups, ticket, door, fans, announce}.
//   node members.mjs <page url>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'members');

  // Without the consent box the core refuses, in its own words.
  const form = screen.locator('[data-card="member-form"]');
  await form.locator('.notice', { hasText: '개월' }).waitFor({ timeout: 20000 });
  await form.locator('input[name="asset"]').fill('SHOP/M#TEST');
  await form.locator('input[name="name"]').fill('김회원');
  await form.locator('input[name="phone"]').fill('010-1234-5678');
  await form.locator('input[name="expires"]').fill('2099-12-31');
  await form.getByRole('button', { name: '저장' }).click();
  await form.locator('p.error', { hasText: 'CONSENT_REQUIRED' }).waitFor({ timeout: 20000 });
  await form.locator('input[name="consent"]').check();
  await form.getByRole('button', { name: '저장' }).click();
  seen.saved = await form.locator('p.muted', { hasText: '저장했습니다.' }).textContent({ timeout: 20000 });

  // The list shows the member; a check-in goes through.
  const list = screen.locator('[data-card="members"]');
  const row = list.locator('tr[data-member="SHOP/M#TEST"]');
  await row.waitFor({ timeout: 20000 });
  await row.getByRole('button', { name: '입장' }).click();
  // The visit is recorded and said so.
  const entered = list.locator('[data-members="done"]');
  await entered.waitFor({ timeout: 20000 });
  seen.checkedIn = await entered.textContent();
  assert.equal(await list.locator('p.error').isHidden(), true);

  // A memo written on the member and deleted again.
  await list.locator('input[name="member-memo"]').fill('사물함 12번');
  await row.getByRole('button', { name: '메모 달기' }).click();
  const memo = list.locator('tr[data-memos="SHOP/M#TEST"] li', { hasText: '사물함 12번' });
  await memo.waitFor({ timeout: 20000 });
  await memo.getByRole('button', { name: '메모 지우기' }).click();
  await memo.waitFor({ state: 'detached', timeout: 20000 });

  // Two groups saved, one renamed.
  const policy = screen.locator('[data-card="member-privacy"]');
  await policy.locator('input[name="groups"]').fill('VIP, 아침반');
  await policy.getByRole('button', { name: '저장' }).click();
  const vip = policy.locator('li[data-group="VIP"]');
  await vip.waitFor({ timeout: 20000 });
  await vip.locator('input[name="group-new-name"]').fill('단골');
  await vip.getByRole('button', { name: '이름 바꾸기' }).click();
  await policy.locator('li[data-group="단골"]').waitFor({ timeout: 20000 });
  seen.groups = await policy.locator('input[name="groups"]').inputValue();

  // The ticket becomes a member whose card is its code.
  const tickets = screen.locator('[data-card="tickets"]');
  const ticket = tickets.locator('tr[data-ticket="PASS2345"]');
  await ticket.waitFor({ timeout: 20000 });
  await tickets.locator('input[name="ticket-name"]').fill('박손님');
  await tickets.locator('input[name="ticket-phone"]').fill('010-9999-0000');
  await ticket.getByRole('button', { name: '회원으로' }).click();
  await ticket.locator('td', { hasText: '회원이 됨' }).waitFor({ timeout: 20000 });
  await list.locator('tr[data-member="PASS2345"]').waitFor({ timeout: 20000 });
  seen.ticket = await ticket.locator('td').nth(3).textContent();

  // A door saved from its card is listed as protected, without its password.
  const doors = screen.locator('[data-card="doors"]');
  await doors.locator('input[name="door-name"]').fill('정문');
  await doors.locator('input[name="door-ip"]').fill('127.0.0.1:9');
  await doors.locator('input[name="door-password"]').fill('door-secret');
  await doors.getByRole('button', { name: '문 저장' }).click();
  seen.door = await doors.locator('tr[data-door] td').nth(2).textContent({ timeout: 20000 });

  // The fans' rooms: the overview in the core's words, and an announcement
  // with no asset ticked refused by the core before any room is read.
  const fans = screen.locator('[data-card="fan-rooms"]');
  await fans.locator('p[role="status"]:not(:empty)').first().waitFor({ timeout: 30000 });
  seen.fans = await fans.locator('p[role="status"]').first().textContent();
  await fans.locator('textarea[name="fan-text"]').fill('새 음반이 나왔습니다');
  await fans.getByRole('button', { name: '골라 둔 자산의 방에 보내기' }).click();
  await fans.locator('p.error').waitFor({ timeout: 20000 });
  seen.announce = await fans.locator('p.error').textContent();
});

console.log(JSON.stringify(seen));
