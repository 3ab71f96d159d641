import { invoke, listen } from './core.js';
import { renderState } from './state-list.js';

const el = document.getElementById('state');
listen('mini-snapshot', (event) => renderState(el, event.payload));
invoke('mini_state').then((s) => renderState(el, s), () => {});
