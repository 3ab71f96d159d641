import { invoke } from '../invoke.js';
import { renderState } from '../state-list.js';

const el = document.getElementById('state');
invoke('companion_settings').then((s) => renderState(el, s), () => {});
