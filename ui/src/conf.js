// The node's settings form: the catalogue of managed options with the
// values the file holds now, a ready-made set laid over it, and the form
// read back as what the file should hold (null: no line for the key).
import { readNumber } from './send.js';

// One row per catalogue option: {key, label, unit, type, value, what,
// cost, warn, danger, reindex}; a switch's value is true or false, a
// number's is its text ("" when the file has no line for it).
export function confRows(options, values) {
  const v = values && typeof values === 'object' ? values : {};
  return (Array.isArray(options) ? options : []).filter((o) => o && typeof o.key === 'string').map((o) => ({
    key: o.key,
    label: String(o.label || o.key),
    unit: typeof o.unit === 'string' ? o.unit : '',
    type: o.type === 'switch' ? 'switch' : 'number',
    value: o.type === 'switch' ? Number(v[o.key]) > 0 : v[o.key] === undefined || v[o.key] === null ? '' : String(v[o.key]),
    what: typeof o.what === 'string' ? o.what : '',
    cost: typeof o.cost === 'string' ? o.cost : '',
    warn: typeof o.warn === 'string' ? o.warn : '',
    danger: o.danger === true,
    reindex: o.needs_reindex === true,
  }));
}

// A ready-made set names every key it wants; the keys it leaves out get
// no line, as the set means.
export function withTemplate(rows, template) {
  const t = template && template.values && typeof template.values === 'object' ? template.values : {};
  return rows.map((r) => ({ ...r, value: r.type === 'switch' ? Number(t[r.key]) > 0 : t[r.key] === undefined ? '' : String(t[r.key]) }));
}

// The form as the file's values: a switch 1 or 0, a number as typed (no
// line when empty). A row the owner left as it was shown keeps the file's
// own value, or its missing line (`before`: the values the form was drawn
// from; `shown`: the rows as drawn), so a save never writes a setting the
// owner did not change. Answers {values} or {error} naming the bad option.
export function readConf(rows, before = null, shown = null) {
  const values = {};
  const was = before && typeof before === 'object' ? before : {};
  const drawn = new Map((Array.isArray(shown) ? shown : []).map((r) => [r.key, r.value]));
  for (const r of rows) {
    if (drawn.has(r.key) && drawn.get(r.key) === r.value) {
      values[r.key] = Object.prototype.hasOwnProperty.call(was, r.key) ? was[r.key] : null;
      continue;
    }
    if (r.type === 'switch') {
      values[r.key] = r.value ? 1 : 0;
      continue;
    }
    const t = String(r.value ?? '').trim();
    if (t === '') {
      values[r.key] = null;
      continue;
    }
    const n = readNumber(t, 0);
    if (!n.ok) return { error: `${r.label}: 0 이상의 정수로 적어 주세요.` };
    values[r.key] = n.value;
  }
  return { values };
}

// The options whose change needs the chain indexed again, among those the
// form changes from the file's values.
export function reindexNeeded(rows, before) {
  const b = before && typeof before === 'object' ? before : {};
  return rows.filter((r) => r.reindex && (r.type === 'switch' ? (Number(b[r.key]) > 0) !== r.value : String(b[r.key] ?? '') !== String(r.value))).map((r) => r.label);
}
