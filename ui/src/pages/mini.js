import { invoke } from '../invoke.js';
import { on } from '../events.js';
import { renderState } from '../state-list.js';

const el = document.getElementById('state');
on('mini-snapshot', (payload) => renderState(el, payload)).catch(() => {});
invoke('mini_state').then((s) => renderState(el, s), () => {});
