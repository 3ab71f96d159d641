// The display modes as the settings card shows them.
export const DISPLAY_MODES = [
  { id: 'window', label: '큰 창' },
  { id: 'mini', label: '작은 창' },
  { id: 'chip', label: '칩 (아주 작게)' },
  { id: 'menubar', label: '메뉴바만' },
];

// The line under the card's title for a display_mode_get/set answer.
export function displayModeLine(answer) {
  const mode = answer && answer.settings ? answer.settings.mode : null;
  const found = DISPLAY_MODES.find((m) => m.id === mode);
  if (!found) return '—';
  const tray = answer.supports && answer.supports.tray === true;
  return tray ? `지금: ${found.label}` : `지금: ${found.label} (트레이가 없어 큰 창만 쓸 수 있어요)`;
}
