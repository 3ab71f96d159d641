// The companion's card of the settings screen: how Tavik's small window
// behaves (size, shortcut, quiet hours, daily notices, language and the
// rest of its record), shown or put away, where it stands, and a mood to
// try, pictured beside its button. The record saved is the one read, with
// the owner's changes.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { COMPANION_MOODS, companionPlaceView } from '../tavik.js';

const SIZES = [[120, '작게'], [160, '보통'], [200, '크게']];
const LOCALES = [['ko', '한국어'], ['en', 'English'], ['ja', '日本語'], ['zh', '中文']];
const SWITCHES = [
  ['always_visible', '타빅을 늘 화면에 두기'],
  ['greeting', '켤 때 인사하기'],
  ['sound', '알릴 때 소리 내기'],
  ['reduced', '움직임 줄이기'],
  ['battery', '배터리로 쓸 때 아끼기'],
  ['resident_start', '컴퓨터를 켜면 타빅도 켜기'],
  ['simple_window', '창틀 있는 보통 창으로 띄우기'],
];
const HOURS = Array.from({ length: 24 }, (_, i) => [i, `${i}시`]);
const MOOD_SHOWN = '타빅은 이 창이 앞에 있지 않을 때 이 표정으로 나옵니다.';
const options = (pairs) => pairs.map(([value, text]) => h('option', { value: String(value), text }));

export function companionSettingsCard() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  const place = h('p', { class: 'muted', 'data-companion-place': '', hidden: true });
  // The window's figures, for whoever needs them, folded under the words.
  const placeFigures = h('p', { class: 'muted small', 'data-companion-figures': '' });
  const placeMore = h('details', { class: 'kinds-box', 'data-companion-more': '', hidden: true },
    h('summary', { text: '자세히' }), placeFigures);
  const size = h('select', { name: 'companion-size' }, options(SIZES));
  const shortcut = h('select', { name: 'companion-shortcut' });
  const locale = h('select', { name: 'companion-locale' }, options(LOCALES));
  const quietStart = h('select', { name: 'companion-quiet-start' }, options(HOURS));
  const quietEnd = h('select', { name: 'companion-quiet-end' }, options(HOURS));
  const daily = h('input', { type: 'number', name: 'companion-daily-limit', min: 0, max: 20, step: 1 });
  const boxes = Object.fromEntries(SWITCHES.map(([k]) => [k, h('input', { type: 'checkbox', name: `companion-${k}` })]));
  const mood = h('select', { name: 'companion-mood' }, options(COMPANION_MOODS));
  // The companion stays out of the way while this window is in front: the
  // mood tried is shown here, as the companion's page draws it.
  const moodPicture = h('span', { class: 'tavik-mood-picture', 'data-tavik-figure': '', role: 'img', hidden: true });
  const showMood = (kind) => {
    moodPicture.className = `tavik-mood-picture ${kind}`;
    moodPicture.setAttribute('aria-label', `타빅 표정: ${new Map(COMPANION_MOODS).get(kind) || kind}`);
    moodPicture.hidden = false;
  };
  let record = null;

  async function refresh() {
    let state;
    try {
      state = await invoke('companion_settings');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    record = state.settings;
    shortcut.replaceChildren(...options((state.shortcuts || []).map((s) => [s, s])));
    size.value = String(record.size);
    shortcut.value = record.shortcut;
    locale.value = record.locale;
    quietStart.value = String(record.quiet_start);
    quietEnd.value = String(record.quiet_end);
    daily.value = String(record.daily_limit);
    for (const [k] of SWITCHES) boxes[k].checked = record[k] === true;
  }

  // Each action says its outcome on the card's one pair of lines.
  const act = async (work, text) => {
    show(error, '');
    show(done, '');
    try {
      const got = await work();
      if (text) show(done, text);
      return got;
    } catch (e) {
      showFailure(error, e);
      return undefined;
    }
  };

  async function save(ev) {
    ev.preventDefault();
    if (!record) return;
    const value = {
      ...record,
      size: Number(size.value), shortcut: shortcut.value, locale: locale.value,
      quiet_start: Number(quietStart.value), quiet_end: Number(quietEnd.value), daily_limit: Number(daily.value),
      // Quiet hours are the owner's own: the record counts minutes as UTC minus local time.
      timezone: new Date().getTimezoneOffset(),
      ...Object.fromEntries(SWITCHES.map(([k]) => [k, boxes[k].checked])),
    };
    await act(() => invoke('companion_save', { value }), '타빅 설정을 저장했습니다.');
    await refresh();
  }

  const el = card('companion_settings', 'companion', h('h3', { text: '타빅 창' }),
    h('p', { class: 'muted', text: '화면 구석의 작은 타빅이 언제, 어떻게 알려 줄지 정합니다. 조용한 시간에는 알리지 않습니다.' }),
    h('form', { class: 'stack', 'data-form': 'companion', onsubmit: save },
      h('label', {}, '크기', size), h('label', {}, '부르는 단축키', shortcut), h('label', {}, '말', locale),
      h('label', {}, '조용한 시간 시작', quietStart), h('label', {}, '조용한 시간 끝', quietEnd),
      h('label', {}, '하루 알림 수 (0–20)', daily),
      SWITCHES.map(([k, label]) => h('label', { class: 'inline' }, boxes[k], label)),
      h('div', { class: 'actions' }, commandButton('companion_save', '타빅 설정 저장', () => {}, { type: 'submit' }))),
    h('div', { class: 'actions' },
      commandButton('companion_show', '타빅 보이기', () => act(() => invoke('companion_show', { visible: true }), '타빅을 불렀습니다.')),
      commandButton('companion_show', '타빅 숨기기', () => act(() => invoke('companion_show', { visible: false }), '타빅을 숨겼습니다.')),
      commandButton('companion_sample', '타빅 자리 보기', async () => {
        show(place, '');
        placeMore.hidden = true;
        const got = await act(() => invoke('companion_sample'));
        if (!got) return;
        const view = companionPlaceView(got);
        show(place, view.text);
        placeFigures.textContent = view.details;
        placeMore.hidden = !view.details;
      })),
    h('div', { class: 'actions' }, h('label', { class: 'inline' }, '표정', mood),
      commandButton('companion_signal', '표정 바꿔 보기', () => {
        showMood(mood.value);
        return act(() => invoke('companion_signal', { kind: mood.value }), MOOD_SHOWN);
      }), moodPicture),
    place, placeMore, error, done);
  return { el, refresh };
}
