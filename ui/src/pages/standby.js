import { invoke } from '../invoke.js';
import { renderState } from '../state-list.js';

const el = document.getElementById('state');
invoke('standby_state').then((s) => renderState(el, s), () => {});
document.getElementById('leave').addEventListener('click', () => {
  invoke('standby_exit').catch(() => {});
});
