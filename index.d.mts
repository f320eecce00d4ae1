// Types of the ES module entry (index.mjs): the two functions as named
// exports and the addon's exports object as the default export. The
// declarations themselves are those of the CommonJS entry, index.d.ts.
import type * as addon from './index.js';

export { sign, verify } from './index.js';
export type { CallError, StatusName } from './index.js';

declare const exportsObject: { readonly sign: typeof addon.sign; readonly verify: typeof addon.verify };
export default exportsObject;
