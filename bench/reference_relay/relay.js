// The reference relay: @nostr-relay/core with its SQLite event store behind
// a ws server, as that project's own example runs it. Usage:
//   node relay.js <database file>
// It listens on a free loopback port and prints "port <n>" once it does;
// the bench that started it ends it.
'use strict';
const { NostrRelay, createOutgoingNoticeMessage } = require('@nostr-relay/core');
const { EventRepositorySqlite } = require('@nostr-relay/event-repository-sqlite');
const { Validator } = require('@nostr-relay/validator');
const { WebSocketServer } = require('ws');

async function main() {
  const repository = new EventRepositorySqlite(process.argv[2]);
  await repository.init();  // its tables
  const relay = new NostrRelay(repository);
  const validator = new Validator();
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  server.on('listening', () => process.stdout.write(`port ${server.address().port}\n`));
  server.on('connection', (ws) => serve(relay, validator, ws));
}

function serve(relay, validator, ws) {
  relay.handleConnection(ws);
  ws.on('message', async (data) => {
    try {
      const message = await validator.validateIncomingMessage(data);
      await relay.handleMessage(ws, message);
    } catch (error) {
      if (error instanceof Error) ws.send(JSON.stringify(createOutgoingNoticeMessage(error.message)));
    }
  });
  ws.on('close', () => relay.handleDisconnect(ws));
  ws.on('error', () => {});
}

main().catch((error) => {
  process.stderr.write(`${error}\n`);
  process.exit(1);
});
