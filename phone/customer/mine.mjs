// My orders and the shop's texts of the customer page: pure logic, no page
// and no network, so the module can be checked on its own.
export const QSMine = (function () {
  'use strict';
  var LANGS = ['ko', 'en', 'ja', 'zh'];
  var LOCALES = { ko: 'ko-KR', en: 'en-US', ja: 'ja-JP', zh: 'zh-CN' };
  var T = {
    mine_title: ['내 예약', 'My orders & reservations', '予約・注文', '我的预订'],
    mine_sub: ['이 폰(이 브라우저)에만 저장돼요. 링크를 잃어도 이 가게 주소를 다시 열면 보여요.', 'Saved only on this phone (this browser). Even if you lose the link, open this shop’s address again to see them.', 'このスマホ(このブラウザ)にだけ保存されます。リンクをなくしても、このお店のアドレスを開けば表示されます。', '仅保存在这部手机(此浏览器)中。即使丢了链接，再次打开本店地址即可看到。'],
    st_unpaid: ['신청함 · 결제 전', 'Requested · not paid yet', '申込済み・未払い', '已申请・未付款'],
    st_unpaid_late: ['결제하지 않았어요 · 금액 유효 시간이 지났어요', 'Not paid · the price has expired', '未払い・金額の有効時間が過ぎました', '未付款・报价已过期'],
    st_short: ['금액이 모자라요 · 같은 주소로 나머지를 보내 주세요', 'Amount short · send the rest to the same address', '金額が足りません・同じアドレスに残りを送ってください', '金额不足・请向同一地址补足'],
    st_late: ['시간이 지난 뒤 돈이 도착했어요 · 가게에 확인해 주세요', 'Payment arrived after the time limit · please check with the shop', '期限後に入金されました・お店に確認してください', '超时后到账・请向店家确认'],
    st_paid: ['결제 확인', 'Payment confirmed', '支払い確認', '已确认付款'],
    st_making: ['준비 중', 'Preparing', '準備中', '准备中'],
    st_shipped: ['발송함', 'Shipped', '発送済み', '已发货'],
    st_ready: ['나왔어요', 'Ready', 'できました', '已完成'],
    st_done: ['전달됨', 'Delivered', 'お渡し済み', '已交付'],
    st_refunded: ['환불했어요 · 돈을 돌려보냈습니다', 'Refunded · the money was sent back', '返金しました・お金をお返ししました', '已退款・款项已退回'],
    st_lost: ['가게가 이 신청을 찾지 못해요 · 가게에 물어봐 주세요', 'The shop can’t find this order · please ask the shop', 'お店がこの申込を見つけられません・お店に聞いてください', '店家找不到此订单・请询问店家'],
    step_applied: ['신청함', 'Requested', '申込', '已申请'],
    step_paid: ['결제 확인', 'Paid', '支払い', '已付款'],
    step_making: ['준비 중', 'Preparing', '準備中', '准备中'],
    step_shipped: ['발송함', 'Shipped', '発送', '已发货'],
    step_ready: ['나왔어요', 'Ready', '完成', '已完成'],
    step_done: ['전달됨', 'Delivered', 'お渡し', '已交付'],
    pickup: ['받는 날', 'Pickup date', '受取日', '取货日'],
    booked: ['예약 시간', 'Reserved time', '予約時間', '预约时间'],
    order_no: ['주문번호 {0}', 'Order no. {0}', '注文番号 {0}', '订单号 {0}'],
    ship_line: ['발송함 · {0} {1}', 'Shipped · {0} {1}', '発送済み・{0} {1}', '已发货・{0} {1}'],
    track: ['{0} 배송 조회', 'Track on {0}', '{0}で配送状況を見る', '在{0}查询物流'],
    track_note: ['택배사 사이트가 열려요. 이 화면은 배송 상태를 따로 모으지 않아요.', 'Opens the courier’s website. This page doesn’t collect delivery status.', '宅配会社のサイトが開きます。この画面は配送状況を集めません。', '将打开快递公司网站。本页面不收集物流状态。'],
    ago_now: ['마지막 확인 방금', 'Last checked just now', '最終確認 たった今', '最后确认 刚刚'],
    ago_min: ['마지막 확인 {0}분 전', 'Last checked {0} min ago', '最終確認 {0}分前', '最后确认 {0}分钟前'],
    ago_hour: ['마지막 확인 {0}시간 전', 'Last checked {0} h ago', '最終確認 {0}時間前', '最后确认 {0}小时前'],
    ago_day: ['마지막 확인 {0}일 전', 'Last checked {0} days ago', '最終確認 {0}日前', '最后确认 {0}天前'],
    policy_title: ['결제 전에 꼭 읽어 주세요', 'Please read before paying', 'お支払いの前に必ずお読みください', '付款前请务必阅读'],
    policy: ['가게 정책: 결제한 예약은 취소·환불이 되지 않아요. 가게 사정으로 드리지 못하는 경우에는 사장님이 직접 돌려 보내 드려요.', 'Shop policy: paid reservations can’t be cancelled or refunded. If the shop can’t provide it for its own reasons, the owner sends the money back personally.', 'お店の方針: 支払い済みの予約は取消・返金できません。お店の都合でお渡しできない場合は、店主が直接返金します。', '店铺政策：已付款的预订不能取消或退款。如因店家原因无法提供，店主会亲自退款。'],
    policy_short: ['결제한 예약은 취소·환불 안 돼요 (가게 사정이면 환불)', 'Paid reservations: no cancel/refund (refund if the shop can’t provide)', '支払い済み予約は取消・返金不可(お店の都合なら返金)', '已付款预订不可取消/退款(店家原因除外)'],
    policy_wait: ['결제 없이 「대기 신청」만 하면 마감 전까지 언제든 취소할 수 있어요.', 'A free “waitlist request” (no payment) can be cancelled any time before the deadline.', '支払いなしの「キャンセル待ち」は締切前ならいつでも取り消せます。', '不付款的「候补申请」在截止前可随时取消。'],
    policy_shop: ['가게 안내: {0}', 'Shop note: {0}', 'お店から: {0}', '店家说明: {0}'],
    policy_ok: ['확인했어요', 'I understand', '確認しました', '我已了解'],
    policy_no: ['그만두기', 'Go back', 'やめる', '返回'],
    offline_title: ['사장님 컴퓨터가 꺼져 있어요', 'The shop’s computer is off', '店主のパソコンが切れています', '店主的电脑已关闭'],
    offline_sub: ['사장님이 켜면 다시 열려요. 저장된 내 예약은 아래에 마지막으로 확인한 상태로 보여요.', 'It opens again when the owner turns it on. Your saved orders below show their last checked status.', '店主が電源を入れるとまた開きます。保存した予約は最後に確認した状態で下に表示されます。', '店主开机后会重新开放。下方保存的预订显示最后确认的状态。'],
    offline_auto: ['30초마다 저절로 다시 확인해요.', 'Checks again automatically every 30 seconds.', '30秒ごとに自動で確認します。', '每30秒自动重新检查。'],
    retry: ['다시 시도', 'Try again', 'もう一度', '重试'],
    checking: ['확인하는 중…', 'Checking…', '確認中…', '检查中…'],
    remove: ['목록에서 빼기', 'Remove from list', '一覧から外す', '从列表移除'],
    wait_n: ['대기 {0}번 · 자리가 보장되지 않아요', 'Waitlist no. {0} · a spot isn’t guaranteed', 'キャンセル待ち {0}番・席は保証されません', '候补第{0}位・不保证名额'],
    wait_hint: ['자리가 나면 순서대로 결제 차례를 알려 드려요.', 'When a spot opens, you’ll be offered payment in order.', '空きが出たら順番に支払いのご案内をします。', '有名额时将按顺序通知您付款。'],
    wait_offer: ['결제 차례예요 · {0}까지 결제하면 확정돼요', 'Your turn to pay · confirmed if paid by {0}', 'お支払いの番です・{0}までに支払うと確定', '轮到您付款・{0}前付款即确认'],
    wait_cancel: ['대기 취소', 'Cancel waitlist', 'キャンセル待ちを取消', '取消候补'],
    wait_take: ['{0}개 담기', 'Add {0} to cart', '{0}個カートへ', '加入{0}件'],
    wait_word: ['대기 신청', 'Waitlist', 'キャンセル待ち', '候补申请'],
    no_rate: ['지금은 시세를 읽지 못해 이 메뉴를 주문받을 수 없어요. 잠시 뒤에 다시 주문해 주세요.', 'The shop can’t read the exchange rate right now, so this order can’t be taken. Please try again in a little while.', 'いまは相場を読み取れないため、この注文を受け付けられません。しばらくしてからもう一度ご注文ください。', '目前无法读取汇率，暂时不能接受此订单。请稍后再下单。'],
    no_rate_line: ['시세를 읽지 못해 지금은 주문받을 수 없어요', 'Can’t be ordered right now: the exchange rate can’t be read', 'いまは相場を読み取れないため注文できません', '目前无法读取汇率，暂不能下单'],
    busy: ['주문이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.', 'Too many orders at once. Please tap again in a moment.', '注文が集中しています。少したってからもう一度押してください。', '订单太多了。请稍后再点一次。'],
    closed: ['지금은 주문을 받지 않습니다.', 'The shop isn’t taking orders right now.', 'ただいま注文を受け付けていません。', '目前不接受订单。'],
    add_one: ['더하기', 'Add one', '1つ増やす', '加一'],
    take_one: ['빼기', 'Take one off', '1つ減らす', '减一'],
    few_left: ['{0}개 남음', '{0} left', '残り{0}個', '仅剩{0}个'],
    group_line: ['공동구매 · {0} 받음 · {1} 마감', 'Group buy · pick up {0} · closes {1}', '共同購入・{0}受取・{1}締切', '团购・{0}取货・{1}截止'],
    group_min: [' · {0}개 모이면 진행', ' · goes ahead once {0} are ordered', '・{0}個集まれば実施', '・满{0}件成团'],
    slot_title: ['언제 오시겠어요? ({0}분 걸립니다)', 'When will you come? (takes {0} min)', 'いつ来られますか?(所要{0}分)', '您什么时候来?(需要{0}分钟)'],
    slot_minutes: ['{0}분 걸립니다', 'Takes {0} min', '所要{0}分', '需要{0}分钟'],
    copied_address: ['주소를 복사했습니다', 'Address copied', 'アドレスをコピーしました', '已复制地址'],
    copied_amount: ['금액을 복사했습니다', 'Amount copied', '金額をコピーしました', '已复制金额'],
    copy_blocked: ['복사가 막혀 있습니다 — 위 글자를 길게 눌러 주세요.', 'Copying is blocked — press and hold the text above.', 'コピーできません — 上の文字を長押ししてください。', '无法复制 — 请长按上面的文字。'],
    valid_for: ['이 금액은 {0}분 {1}초 동안 유효합니다', 'This amount is valid for {0} min {1} s', 'この金額は{0}分{1}秒有効です', '此金额在{0}分{1}秒内有效'],
    valid_over: ['시간이 지났습니다. 창을 닫고 다시 주문해 주세요.', 'Time is up. Close this window and order again.', '時間が過ぎました。画面を閉じてもう一度注文してください。', '时间已过。请关闭窗口重新下单。'],
    passes_n: ['이용권 {0}장', '{0} passes', '利用券 {0}枚', '使用券 {0}张'],
    pass_days_left: ['남은 {0}일', '{0} days left', '残り{0}日', '剩余{0}天'],
    pass_qr: ['입장 QR', 'Entry QR', '入場QR', '入场二维码'],
    ready_no: ['{0}번 나왔습니다', 'No. {0} is ready', '{0}番ができあがりました', '{0}号已做好'],
    ready_plain: ['나왔습니다', 'It’s ready', 'できあがりました', '已做好'],
    ready_body: ['{0} · 카운터에서 받아 가세요', '{0} · Pick it up at the counter', '{0}・カウンターで受け取ってください', '{0}・请到柜台取餐'],
    // An order's refusals by the kind its answer names ({0}: the item, {1}: a figure).
    refused_sold_out: ['「{0}」이 방금 다 나갔습니다. 다른 것을 골라 주세요.', '“{0}” has just sold out. Please choose something else.', '「{0}」はたった今売り切れました。ほかのものをお選びください。', '「{0}」刚刚卖完了。请选择其他商品。'],
    refused_up_to: ['「{0}」은 {1}개까지 됩니다.', '“{0}”: only {1} can be ordered.', '「{0}」は{1}個まで注文できます。', '「{0}」最多只能订{1}个。'],
    refused_group_closed: ['「{0}」 공동구매는 마감됐어요.', 'The group buy of “{0}” has closed.', '「{0}」の共同購入は締め切られました。', '「{0}」的团购已截止。'],
    refused_too_small: ['이 금액({0} RVN)은 너무 작아 보낼 수 없습니다. 레이븐이 나를 수 있는 제일 작은 값은 {1} RVN 입니다. 가게에 말씀해 주세요 — 값이 잘못 적혀 있습니다.', 'This amount ({0} RVN) is too small to send. The smallest amount Ravencoin can carry is {1} RVN. Please tell the shop — a price is written wrong.', 'この金額({0} RVN)は小さすぎて送れません。レイブンで送れるいちばん小さい額は{1} RVNです。お店に伝えてください — 値段が間違って書かれています。', '此金额({0} RVN)太小，无法发送。Ravencoin能发送的最小金额是{1} RVN。请告诉店家——价格写错了。'],
    refused_slot_taken: ['방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.', 'Someone has just taken that time. Please choose another time.', 'たった今ほかの方がその時間を予約しました。別の時間をお選びください。', '刚刚有人预约了这个时间。请选择其他时间。'],
    refused_slot_past: ['지난 시각은 예약할 수 없습니다.', 'A time that has passed can’t be booked.', '過ぎた時刻は予約できません。', '不能预约已经过去的时间。'],
    refused_slot_bad: ['예약 시간이 올바르지 않습니다.', 'The booking time isn’t right.', '予約時間が正しくありません。', '预约时间不正确。'],
    // Two sentences in a row, with the space the language puts between them.
    then: ['{0} {1}', '{0} {1}', '{0}{1}', '{0}{1}']
  };

  // Waybill numbers only ever open the couriers' own tracking sites.
  var COURIERS = [
    { id: 'cj', names: ['CJ대한통운', 'CJ', '대한통운'], min: 10, max: 12,
      host: 'www.cjlogistics.com', path: '/ko/tool/parcel/tracking?gnbInvcNo={no}' },
    { id: 'hanjin', names: ['한진택배', '한진'], min: 10, max: 12,
      host: 'www.hanjin.com', path: '/kor/CMS/DeliveryMgr/WaybillResult.do?mCode=MN038&schLang=KR&wblnumText2={no}' },
    { id: 'lotte', names: ['롯데택배', '롯데', '롯데글로벌로지스'], min: 10, max: 13,
      host: 'www.lotteglogis.com', path: '/home/reservation/tracking/linkView?InvNo={no}' },
    { id: 'epost', names: ['우체국택배', '우체국'], min: 13, max: 13,
      host: 'service.epost.go.kr', path: '/trace.RetrieveDomRigiTraceList.comm?sid1={no}' },
    { id: 'logen', names: ['로젠택배', '로젠'], min: 11, max: 11,
      host: 'www.ilogen.com', path: '/web/personal/trace/{no}' }
  ];
  var ALLOWED_HOSTS = COURIERS.map(function (c) { return c.host; });

  var BOOK_MAX = 30, WAITS_MAX = 10, WAITS_KEY = 'qs-waits';
  var DAY_MS = 86400000;

  function langOf(lang) { return LANGS.indexOf(lang) >= 0 ? lang : 'ko'; }
  function localeOf(lang) { return LOCALES[langOf(lang)]; }

  function tr(key, lang, a, b) {
    var row = Object.prototype.hasOwnProperty.call(T, key) ? T[key] : null;
    if (!row) return key;
    var text = row[LANGS.indexOf(langOf(lang))] || row[0];
    var first = a == null ? '' : String(a), second = b == null ? '' : String(b);
    // Functions as replacements: a "$&" in a shop's text stays as typed.
    return text.replace('{0}', function () { return first; }).replace('{1}', function () { return second; });
  }

  function courierOf(carrier) {
    var name = String(carrier == null ? '' : carrier).replace(/\s+/g, '');
    if (!name) return null;
    for (var i = 0; i < COURIERS.length; i++) {
      var c = COURIERS[i];
      if (c.id === name || c.names.indexOf(name) >= 0) return c;
    }
    return null;
  }

  function courierLink(carrier, number) {
    var c = courierOf(carrier);
    if (!c) return '';
    var n = String(number == null ? '' : number).replace(/[\s-]/g, '');
    if (!/^[0-9]+$/.test(n) || n.length < c.min || n.length > c.max) return '';
    var address = 'https://' + c.host + c.path.replace('{no}', encodeURIComponent(n));
    try {
      var u = new URL(address);
      if (u.protocol !== 'https:' || ALLOWED_HOSTS.indexOf(u.hostname) < 0) return '';
    } catch (e) { return ''; }
    return address;
  }

  function readList(storage, name) {
    try {
      var list = JSON.parse(storage.getItem(name));
      return Array.isArray(list) ? list : [];
    } catch (e) { return []; }
  }
  function writeList(storage, name, list, max) {
    try { storage.setItem(name, JSON.stringify(list.slice(-max))); return true; } catch (e) { return false; }
  }
  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

  function key(host) { return 'qs-mine:' + host; }
  function load(storage, host) {
    return readList(storage, key(host)).filter(function (e) { return isObject(e) && typeof e.a === 'string' && e.a !== ''; });
  }
  function save(storage, host, list) { return writeList(storage, key(host), list, BOOK_MAX); }
  function loadWaits(storage) { return readList(storage, WAITS_KEY).filter(isObject); }
  function saveWaits(storage, list) { return writeList(storage, WAITS_KEY, list, WAITS_MAX); }

  function upsert(list, entry) {
    var out = list.slice();
    for (var i = 0; i < out.length; i++) {
      if (out[i].a === entry.a) { out[i] = Object.assign({}, out[i], entry); return out; }
    }
    out.push(entry);
    return out;
  }

  function applyState(entry, reply, nowMs) {
    if (!isObject(reply) || typeof reply.state !== 'string') return entry;
    var next = Object.assign({}, entry, { checked: nowMs, state: reply.state });
    // New orders carry ticket 0 until the payment gives them a number.
    if (typeof reply.ticket === 'number' && reply.ticket > 0) next.ticket = reply.ticket;
    if (isObject(reply.booking) && reply.booking.at != null) next.slot = reply.booking.at;
    var ship = reply.ship;
    if (isObject(ship) && ship.number != null && ship.number !== '') {
      next.ship = { carrier: ship.carrier == null ? '' : String(ship.carrier), number: String(ship.number) };
    } else {
      next.ship = entry.ship || null;
    }
    return next;
  }

  function hasParcel(entry) { return !!(entry.ship && entry.ship.number); }

  function stageOf(entry, nowSec) {
    var state = typeof entry.state === 'string' ? entry.state : 'waiting';
    function s(k, step, ended) { return { key: k, step: step, ended: !!ended }; }
    if (state === 'unknown') return s('st_lost', -1, true);
    if (state === 'waiting') {
      if (entry.exp != null && nowSec > entry.exp + 120) return s('st_unpaid_late', -1, true);
      return s('st_unpaid', 0);
    }
    if (state === 'short') return s('st_short', 0);
    if (state === 'expired') return s('st_late', -1);
    if (state === 'done') return s('st_done', 4, true);
    if (state === 'refunded') return s('st_refunded', -1, true);
    if (hasParcel(entry)) return s('st_shipped', 3);
    if (state === 'ready') return s('st_ready', 3);
    if (state === 'making') return s('st_making', 2);
    if (state === 'paid') return s('st_paid', 1);
    return s('st_lost', -1, true);
  }

  function stepLabels(parcel, lang) {
    return ['step_applied', 'step_paid', 'step_making', parcel ? 'step_shipped' : 'step_ready', 'step_done']
      .map(function (k) { return tr(k, lang); });
  }

  function live(entry, nowSec) { return !stageOf(entry, nowSec).ended; }
  function removable(entry, nowSec) { return stageOf(entry, nowSec).ended; }

  function prune(list, nowMs) {
    var nowSec = Math.floor(nowMs / 1000);
    return list.filter(function (e) {
      var st = stageOf(e, nowSec);
      if (!st.ended) return true;
      return nowMs - e.made < (st.key === 'st_done' ? 30 : 3) * DAY_MS;
    });
  }

  function agoText(nowMs, checkedMs, lang) {
    if (typeof checkedMs !== 'number' || !isFinite(checkedMs)) return '';
    var min = Math.max(0, Math.floor((nowMs - checkedMs) / 60000));
    if (min < 1) return tr('ago_now', lang);
    if (min < 60) return tr('ago_min', lang, min);
    if (min < 2880) return tr('ago_hour', lang, Math.floor(min / 60));
    return tr('ago_day', lang, Math.floor(min / 1440));
  }

  function dayText(ymd, lang, nowMs) {
    var text = String(ymd == null ? '' : ymd).trim();
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    if (!m) return text;
    var d = new Date(+m[1], +m[2] - 1, +m[3]);
    if (d.getFullYear() !== +m[1] || d.getMonth() !== +m[2] - 1 || d.getDate() !== +m[3]) return text;
    var opts = { month: 'long', day: 'numeric', weekday: 'short' };
    if (+m[1] !== new Date(nowMs == null ? Date.now() : nowMs).getFullYear()) opts.year = 'numeric';
    return d.toLocaleDateString(localeOf(lang), opts);
  }

  function timeText(sec, lang) {
    return new Date(sec * 1000).toLocaleString(localeOf(lang),
      { month: 'long', day: 'numeric', weekday: 'short', hour: 'numeric', minute: '2-digit' });
  }

  function whenOf(entry, lang, nowMs) {
    if (typeof entry.slot === 'number' && isFinite(entry.slot)) return { label: tr('booked', lang), text: timeText(entry.slot, lang) };
    var dates = Array.isArray(entry.pickup) ? entry.pickup : (entry.pickup == null ? [] : [entry.pickup]);
    dates = dates.map(function (d) { return String(d == null ? '' : d).trim(); }).filter(Boolean);
    if (!dates.length) return null;
    return { label: tr('pickup', lang), text: dates.map(function (d) { return dayText(d, lang, nowMs); }).join(' · ') };
  }

  function menuEntry(menu, name) {
    var items = Array.isArray(menu) ? menu : [];
    for (var i = 0; i < items.length; i++) if (isObject(items[i]) && items[i].name === name) return items[i];
    return null;
  }
  function ordered(chosen) {
    return (Array.isArray(chosen) ? chosen : []).filter(function (c) { return isObject(c) && Number(c.qty) > 0; });
  }

  function needsPolicy(chosen, menu, slot) {
    if (typeof slot === 'number' && isFinite(slot)) return true;
    return ordered(chosen).some(function (c) { var m = menuEntry(menu, c.name); return !!(m && m.group); });
  }

  function shopPolicyNotes(chosen, menu) {
    var notes = [];
    ordered(chosen).forEach(function (c) {
      var m = menuEntry(menu, c.name);
      if (!m || typeof m.refund !== 'string') return;
      var note = Array.from(m.refund.trim()).slice(0, 200).join('');
      if (note && notes.indexOf(note) < 0) notes.push(note);
    });
    return notes;
  }

  function waitFate(status) {
    if (status === 404) return 'gone';
    if (status >= 200 && status <= 299) return 'ok';
    return 'unreachable';
  }

  // One waiting entry after its question: `status` null when nothing
  // answered, `body` undefined when the answer was not JSON. Gives the entry
  // to keep (or null) and whether the shop was reached.
  function applyWait(entry, status, body, nowMs) {
    if (status == null) return { entry: entry, reached: false };
    var fate = waitFate(status);
    if (fate === 'gone') return { entry: null, reached: true };
    if (fate === 'unreachable' || body === undefined) return { entry: entry, reached: false };
    var state = isObject(body) ? body.state : null;
    if (state !== 'waiting' && state !== 'offered') return { entry: null, reached: true };
    return {
      entry: Object.assign({}, entry, {
        state: state,
        position: body.position != null ? body.position : entry.position,
        until: body.until != null ? body.until : null,
        checked: nowMs
      }),
      reached: true
    };
  }

  // A booked start as the time sheet and the booked-time card write it;
  // in another language as its locale writes a day and a time.
  var WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];
  function slotDay(sec, lang) {
    var d = new Date(sec * 1000);
    if (langOf(lang) !== 'ko') return d.toLocaleDateString(localeOf(lang), { month: 'long', day: 'numeric', weekday: 'short' });
    return (d.getMonth() + 1) + '월 ' + d.getDate() + '일 (' + WEEKDAYS[d.getDay()] + ')';
  }
  function slotClock(sec, lang) {
    var d = new Date(sec * 1000), h = d.getHours(), mm = ('0' + d.getMinutes()).slice(-2);
    if (langOf(lang) !== 'ko') return d.toLocaleTimeString(localeOf(lang), { hour: 'numeric', minute: '2-digit' });
    return (h < 12 ? '오전 ' : '오후 ') + (h % 12 === 0 ? 12 : h % 12) + ':' + mm;
  }

  return {
    T: T, LANGS: LANGS, COURIERS: COURIERS, ALLOWED_HOSTS: ALLOWED_HOSTS,
    tr: tr, localeOf: localeOf, courierOf: courierOf, courierLink: courierLink,
    key: key, load: load, save: save, loadWaits: loadWaits, saveWaits: saveWaits,
    upsert: upsert, applyState: applyState, stageOf: stageOf, stepLabels: stepLabels,
    live: live, removable: removable, prune: prune, hasParcel: hasParcel,
    agoText: agoText, dayText: dayText, timeText: timeText, whenOf: whenOf,
    needsPolicy: needsPolicy, shopPolicyNotes: shopPolicyNotes, waitFate: waitFate, applyWait: applyWait,
    slotDay: slotDay, slotClock: slotClock
  };
})();

// Shop texts of the page: money, RVN hints, pass lengths, picture sources.
export const QSShopText = (function () {
  'use strict';
  var SIGNS = { KRW: '₩', USD: '$' };
  function grouped(n) { return Math.round(n).toLocaleString('en-US'); }
  function money(amount, cur) {
    var n = Number(amount);
    if (cur === 'RVN') return n + ' RVN';
    var sign = SIGNS[cur];
    return sign ? sign + grouped(n) : grouped(n) + ' ' + cur;
  }
  // An RVN amount as a payment link writes it: at most eight decimals,
  // trailing zeros dropped, never an exponent (String(1e-8) is "1e-8", which
  // wallets refuse); '' for what is not a finite number.
  function linkAmount(v) {
    var n = typeof v === 'string' ? Number(v) : v;
    if (typeof n !== 'number' || !isFinite(n)) return '';
    var fixed = n.toFixed(8);
    return fixed.replace(/0+$/, '').replace(/\.$/, '');
  }
  function rvnHint(v) {
    if (typeof v !== 'number' || !isFinite(v)) return '';
    if (v >= 100) return grouped(v) + ' RVN';
    if (v >= 1) return v.toFixed(1) + ' RVN';
    return v.toFixed(3) + ' RVN';
  }
  // The page's language, or English for one the texts here do not have:
  // never the Korean of a page the phone reads in another language.
  function wordsIn(table, lang) {
    if (!lang || lang === 'ko') return table.ko;
    return Object.prototype.hasOwnProperty.call(table, lang) ? table[lang] : table.en;
  }
  var PASS = {
    ko: { year: '1년', week: '1주', months: function (n) { return n + '개월'; }, days: function (n) { return n + '일'; },
      from: ' · 산 날부터' },
    en: { year: '1 year', week: '1 week', months: function (n) { return n + (n === 1 ? ' month' : ' months'); },
      days: function (n) { return n + (n === 1 ? ' day' : ' days'); }, from: ' · from the day of purchase' },
    ja: { year: '1年', week: '1週間', months: function (n) { return n + 'か月'; }, days: function (n) { return n + '日'; },
      from: ' · 購入日から' },
    zh: { year: '1年', week: '1周', months: function (n) { return n + '个月'; }, days: function (n) { return n + '天'; },
      from: ' · 自购买之日起' }
  };
  function passLine(months, days, lang) {
    var m = Number(months) || 0, d = Number(days) || 0, parts = [], w = wordsIn(PASS, lang);
    if (m > 0) parts.push(m === 12 ? w.year : w.months(m));
    if (d > 0) parts.push(d === 7 ? w.week : w.days(d));
    return parts.length ? parts.join(' ') + w.from : '';
  }
  // The opening bar's sentence of the hours: the server's own, worded
  // again from the time it names (or how far a computer that is not ready
  // has caught up) where the page is in another language.
  var HOURS = {
    en: { days: { today: 'today', tomorrow: 'tomorrow', sun: 'Sunday', mon: 'Monday', tue: 'Tuesday', wed: 'Wednesday',
      thu: 'Thursday', fri: 'Friday', sat: 'Saturday' },
    closes: function (day, at) { return 'Closes ' + (day ? day + ' ' : '') + 'at ' + at; },
    opens: function (day, at) { return 'Opens ' + (day ? day + ' ' : '') + 'at ' + at; },
    catchingUp: function (n) { return 'The shop’s computer is catching up (' + n + '%). Please open this page again in a little while.'; } },
    ja: { days: { today: '今日', tomorrow: '明日', sun: '日曜日', mon: '月曜日', tue: '火曜日', wed: '水曜日',
      thu: '木曜日', fri: '金曜日', sat: '土曜日' },
    closes: function (day, at) { return (day ? day + ' ' : '') + at + 'に閉まります'; },
    opens: function (day, at) { return (day ? day + ' ' : '') + at + 'に開きます'; },
    catchingUp: function (n) { return 'お店のパソコンが準備中です(' + n + '%)。少したってからもう一度開いてください。'; } },
    zh: { days: { today: '今天', tomorrow: '明天', sun: '星期日', mon: '星期一', tue: '星期二', wed: '星期三',
      thu: '星期四', fri: '星期五', sat: '星期六' },
    closes: function (day, at) { return (day ? day + ' ' : '') + at + '关门'; },
    opens: function (day, at) { return (day ? day + ' ' : '') + at + '开门'; },
    catchingUp: function (n) { return '店家的电脑正在整理中(' + n + '%)。请稍后再打开。'; } }
  };
  var CLOCK = /^\d\d:\d\d$/;
  function hoursLine(open, lang) {
    if (!open || typeof open !== 'object') return '';
    var say = typeof open.say === 'string' ? open.say.trim() : '';
    if (!lang || lang === 'ko') return say;
    var w = Object.prototype.hasOwnProperty.call(HOURS, lang) ? HOURS[lang] : HOURS.en;
    var n = open.catching_up;
    if (typeof n === 'number' && isFinite(n) && n >= 0 && n <= 100) return w.catchingUp(Math.floor(n));
    var closes = CLOCK.test(open.closes) ? open.closes : '', opens = CLOCK.test(open.opens) ? open.opens : '';
    if (!closes && !opens) return say;
    var day = Object.prototype.hasOwnProperty.call(w.days, open.on) ? w.days[open.on] : '';
    return closes ? w.closes(day, closes) : w.opens(day, opens);
  }
  var CID_PATH = /^Qm[1-9A-HJ-NP-Za-km-z]{44}(\/[A-Za-z0-9_.-]{1,40})?$/;
  function signSource(icon) {
    var s = typeof icon === 'string' ? icon.trim() : '';
    if (/^https?:\/\//i.test(s) || s.indexOf('data:image/') === 0) return s;
    if (CID_PATH.test(s)) return '/ipfs/' + s;
    return '';
  }
  function imageSource(image) {
    var s = String(image == null ? '' : image).replace(/[^A-Za-z0-9]/g, '');
    return s ? '/ipfs/' + s : '';
  }
  function tableText(raw) { return Array.from(String(raw == null ? '' : raw).trim()).slice(0, 12).join(''); }
  function countdown(leftSec, lang) {
    if (leftSec <= 0) return QSMine.tr('valid_over', lang);
    return QSMine.tr('valid_for', lang, Math.floor(leftSec / 60), leftSec % 60);
  }
  function passDate(ymd, withYear, lang) {
    var n = Number(ymd), y = Math.floor(n / 10000), m = Math.floor(n / 100) % 100, d = n % 100;
    if (lang && lang !== 'ko') {
      var opts = { month: 'long', day: 'numeric' };
      if (withYear) opts.year = 'numeric';
      return new Date(y, m - 1, d).toLocaleDateString(QSMine.localeOf(lang), opts);
    }
    return (withYear ? y + '년 ' : '') + m + '월 ' + d + '일';
  }
  // A refused order's words in the page's language, from the kind and the
  // values its answer carries: a list of pieces, each a text of the page or
  // {own: the shop's word}; null where the server's text is to be shown (the
  // Korean page, a kind or values this page does not know).
  var FIGURE = /^\d+(\.\d+)?$/;
  function refusalWords(refusal, lang) {
    if (!lang || lang === 'ko' || !refusal || typeof refusal !== 'object') return null;
    var kind = refusal.kind, item = refusal.item, left = refusal.left, percent = refusal.percent;
    var named = typeof item === 'string' && item.trim() !== '';
    var counted = typeof left === 'number' && isFinite(left) && left >= 1 && Math.floor(left) === left;
    // The item stands where {0} does, as the shop wrote it.
    function naming(key, figure) {
      var parts = QSMine.tr(key, lang, '{0}', figure).split('{0}');
      return [parts[0], { own: item }, parts.slice(1).join('')].filter(function (p) { return p !== ''; });
    }
    switch (kind) {
      case 'sold_out': return named ? naming('refused_sold_out') : null;
      case 'group_closed': return named ? naming('refused_group_closed') : null;
      case 'up_to': return named && counted ? naming('refused_up_to', left) : null;
      case 'too_small':
        return FIGURE.test(refusal.amount) && FIGURE.test(refusal.least) ? [QSMine.tr('refused_too_small', lang, refusal.amount, refusal.least)] : null;
      case 'slot_taken': case 'slot_past': case 'slot_bad': return [QSMine.tr('refused_' + kind, lang)];
      case 'catching_up':
        if (typeof percent !== 'number' || !isFinite(percent) || percent < 0 || percent > 100) return null;
        return [(Object.prototype.hasOwnProperty.call(HOURS, lang) ? HOURS[lang] : HOURS.en).catchingUp(Math.floor(percent))];
      default: return null;
    }
  }
  return { money: money, linkAmount: linkAmount, rvnHint: rvnHint, passLine: passLine, hoursLine: hoursLine, signSource: signSource, imageSource: imageSource,
    tableText: tableText, countdown: countdown, passDate: passDate, refusalWords: refusalWords };
})();
