import { invoke, listen, show } from './core.js';

const $ = (id) => document.getElementById(id);
const MODE_NAMES = { help: '돕기', wallet: '지갑', shop: '장사' };

function renderMode(m) {
  if (!m.chosen) {
    show($('mode-now'), '아직 고르지 않았습니다. 이 컴퓨터를 어디에 쓰실지 골라 주세요.');
    return;
  }
  const name = MODE_NAMES[m.mode] || m.mode;
  show($('mode-now'), m.inferred ? `${name} (가게 정보를 보고 정했습니다)` : name);
}

async function loadMode() {
  renderMode(await invoke('mode_get'));
}

async function loadFolders() {
  const s = await invoke('datadir_status');
  $('node-path').textContent = s.path;
  $('node-note').textContent = s.note;
  $('node-chain').textContent = s.has_chain ? `${s.chain_gb} GB` : '없음';
  show($('app-folder-notice'), s.app_folder_notice ? s.app_folder_notice.message : '');
}

for (const button of document.querySelectorAll('#mode-choices button')) {
  button.addEventListener('click', async () => {
    show($('mode-error'), '');
    try {
      renderMode(await invoke('mode_set', { mode: button.dataset.mode }));
    } catch (e) {
      show($('mode-error'), String(e));
    }
  });
}

// Closing the window only asks; the program ends when the owner agrees.
listen('tavik-close-requested', async () => {
  await invoke('tavik_take_close_request');
  if (!(await window.confirm('퀼스톤을 끝낼까요?'))) return;
  show($('quit-error'), '');
  try {
    await invoke('tavik_prepare_quit');
  } catch (e) {
    show($('quit-error'), String(e));
    return;
  }
  try {
    await invoke('tavik_finish_quit');
  } catch (e) {
    await invoke('tavik_cancel_quit');
    show($('quit-error'), String(e));
  }
});

loadMode();
loadFolders();
