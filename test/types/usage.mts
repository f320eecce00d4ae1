// The declarations as an ES module user meets them: named imports and the
// default export, which is the module object itself.
import addon, { sign, verify, type CallError } from 'curve25519-signatures';

const secretKey = new Uint8Array(32);
const signature: Buffer = sign(secretKey, new Uint8Array(0));
const valid: boolean = addon.verify(new Uint8Array(32), new Uint8Array(0), signature);
const same: typeof verify = addon.verify;
// @ts-expect-error: sign needs Uint8Array arguments
sign(secretKey, 'message');

try {
  verify(new Uint8Array(31), new Uint8Array(0), signature);
} catch (e) {
  const code: string = (e as CallError).code;
  // @ts-expect-error: the code is a string, not a number
  const number: number = (e as CallError).code;
  void code; void number;
}

export { valid, same };
