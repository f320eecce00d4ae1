// The ES module entry: the same native exports object that `require` returns,
// its two functions as named exports and the object itself as the default.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const addon = require('./index.js');

export const { sign, verify } = addon;
export default addon;
