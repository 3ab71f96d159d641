// The screens of the main window, in the order of the navigation. Each one
// is there only when the command it opens with is registered; `probe` is
// that command and the arguments that ask it the least (a command that
// needs arguments refuses an empty call without doing anything, which is
// enough to know it exists).

export const SCREENS = [
  { id: 'node', label: '노드', probe: 'services_status' },
  { id: 'wallet', label: '지갑', probe: 'wallet_balance' },
  { id: 'assets', label: '자산', probe: 'list_assets' },
  { id: 'create', label: '만들기', probe: 'create_history_list' },
  { id: 'shop', label: '가게', probe: 'shop_load' },
  { id: 'orders', label: '주문', probe: 'load_orders' },
  { id: 'market', label: '거래', probe: 'market_list_assets' },
  { id: 'rewards', label: '배당', probe: 'reward_request' },
  { id: 'bookings', label: '예약', probe: 'booking_list' },
  { id: 'members', label: '회원', probe: 'list_members' },
  { id: 'sales', label: '매출', probe: 'ledger_pending' },
  { id: 'talk', label: '이야기', probe: 'talk_rooms' },
  { id: 'pairing', label: '휴대폰', probe: 'pairing_waiting' },
  { id: 'lan_sync', label: '기기 연결', probe: 'lan_sync_status' },
  { id: 'ai', label: 'AI', probe: 'ai_order_read' },
  { id: 'tavik', label: '타빅', probe: 'tavik_consent' },
  { id: 'map', label: '지도', probe: 'map_status' },
  { id: 'mining', label: '채굴', probe: 'gpu_presets' },
  { id: 'care', label: '업데이트·신고', probe: 'report_parked' },
  { id: 'settings', label: '설정', probe: 'mode_get' },
];

// The screens whose opening command is known to be registered.
export function visibleScreens(commandSet, screens = SCREENS) {
  return screens.filter((s) => commandSet.known(s.probe) === true);
}

// The screen to show: the wished one when visible, else the first visible.
export function pickScreen(wished, visible) {
  if (visible.some((s) => s.id === wished)) return wished;
  return visible.length ? visible[0].id : null;
}
