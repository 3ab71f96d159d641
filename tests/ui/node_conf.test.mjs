import { test } from 'node:test';
import assert from 'node:assert/strict';
import { confRows, withTemplate, readConf, reindexNeeded } from '../../ui/src/conf.js';

test('node settings: the file read into the form, a ready-made set laid over it, and back', () => {
  const options = [
    { key: 'prune', label: '블록 정리', unit: 'MB', type: 'number', needs_reindex: true },
    { key: 'dbcache', label: '메모리 사용', unit: 'MB', type: 'number' },
    { key: 'assetindex', label: '자산 전체 색인', type: 'switch', needs_reindex: true },
    { key: 'server', label: '이 앱과 연결', type: 'switch' },
    { label: 'no key' },
  ];
  const file = { prune: 5000, server: 1 };
  const rows = confRows(options, file);
  assert.deepEqual(rows.map((r) => [r.key, r.value]), [['prune', '5000'], ['dbcache', ''], ['assetindex', false], ['server', true]]);
  assert.deepEqual(readConf(rows).values, { prune: 5000, dbcache: null, assetindex: 0, server: 1 }, 'an empty number writes no line');
  assert.deepEqual(reindexNeeded(rows, file), [], 'nothing changed');

  // The "normal" set keeps the whole chain: no prune line.
  const normal = withTemplate(rows, { id: 'normal', values: { dbcache: 450, server: 1 } });
  assert.deepEqual(readConf(normal).values, { prune: null, dbcache: 450, assetindex: 0, server: 1 });
  assert.deepEqual(reindexNeeded(normal, file), ['블록 정리']);
  const shop = withTemplate(rows, { id: 'shop', values: { dbcache: 600, assetindex: 1, server: 1 } });
  assert.deepEqual(reindexNeeded(shop, file), ['블록 정리', '자산 전체 색인']);

  const bad = rows.map((r) => (r.key === 'dbcache' ? { ...r, value: '2GB' } : r));
  assert.equal(readConf(bad).values, undefined);
  assert.match(readConf(bad).error, /^메모리 사용: /);
  assert.deepEqual(readConf(rows.map((r) => (r.key === 'dbcache' ? { ...r, value: '2,048' } : r))).values.dbcache, 2048);
});

test('a save writes only what the owner changed; the rest keeps the file as it is', () => {
  const options = [
    { key: 'server', label: '이 앱과 연결', type: 'switch' },
    { key: 'assetindex', label: '자산 전체 색인', type: 'switch' },
    { key: 'upnp', label: '바깥 접속 자동 열기', type: 'switch' },
    { key: 'dbcache', label: '메모리 사용', type: 'number' },
  ];
  // Drawn before the file existed, then saved as shown: no switch is put
  // off and no line is written.
  const none = confRows(options, {});
  assert.deepEqual(readConf(none, {}, none).values, { server: null, assetindex: null, upnp: null, dbcache: null });
  // The file's own values are kept, even ones the form would write
  // otherwise ("2" is on in no switch's sense).
  const file = { server: 1, assetindex: 2, dbcache: 600 };
  const drawn = confRows(options, file);
  const changed = drawn.map((r) => (r.key === 'upnp' ? { ...r, value: true } : r));
  assert.deepEqual(readConf(changed, file, drawn).values, { server: 1, assetindex: 2, upnp: 1, dbcache: 600 });
  // A number typed over keeps what was typed.
  const typed = drawn.map((r) => (r.key === 'dbcache' ? { ...r, value: '1,024' } : r));
  assert.equal(readConf(typed, file, drawn).values.dbcache, 1024);
});
