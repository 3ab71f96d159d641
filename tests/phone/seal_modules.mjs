// The page sources import their libraries by bare name ("@noble/curves/..."),
// which the build installs into its own npm folder, not beside the sources.
// Importing this module first lets Node find them there: QS_PHONE_TOOLS
// names that folder. Import the sources dynamically after it.
import { register } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const tools = process.env.QS_PHONE_TOOLS;
if (tools) {
  const hook = `
let parent;
export function initialize(data) { parent = data.parent; }
export async function resolve(specifier, context, next) {
  if (!/^(@noble|@scure)\\//.test(specifier) && specifier !== 'playwright-core' && specifier !== 'ws') return next(specifier, context);
  try {
    return await next(specifier, context);
  } catch {
    return next(specifier, { ...context, parentURL: parent });
  }
}`;
  register('data:text/javascript,' + encodeURIComponent(hook), import.meta.url, {
    data: { parent: pathToFileURL(join(tools, 'package.json')).href },
  });
}
