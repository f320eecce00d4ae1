// The declarations as a CommonJS user meets them: the package name resolves
// through its "exports" to index.d.ts. Each @ts-expect-error line is a call
// the declarations must reject; the compiler fails if it is accepted.
import { sign, verify } from 'curve25519-signatures';
import type { CallError, StatusName } from 'curve25519-signatures';
import addon = require('curve25519-signatures');
import { randomBytes } from 'node:crypto';

const secretKey = new Uint8Array(32);
const publicKey: Uint8Array = Buffer.alloc(32);
const message = new TextEncoder().encode('message');

// Results have their exact types, not any.
const signature: Buffer = sign(secretKey, message);
const withRandom: Buffer = sign(secretKey, message, randomBytes(64));
const withNull: Buffer = sign(secretKey, message, null);
const withUndefined: Buffer = sign(secretKey, message, undefined);
const valid: boolean = verify(publicKey, message, signature);
// @ts-expect-error: sign returns a Buffer
const notNumber: number = sign(secretKey, message);
// @ts-expect-error: verify returns a boolean
const notString: string = verify(publicKey, message, signature);

// Any Uint8Array is an argument: Buffers, subarrays, other buffers' views.
verify(Buffer.from(publicKey), message.subarray(1), new Uint8Array(new SharedArrayBuffer(64)));

// Wrong calls.
// @ts-expect-error: the message is required
sign(secretKey);
// @ts-expect-error: the signature is required
verify(publicKey, message);
// @ts-expect-error: a string is not bytes
sign('secret key', message);
// @ts-expect-error: an ArrayBuffer is not a Uint8Array
sign(new ArrayBuffer(32), message);
// @ts-expect-error: an array of numbers is not a Uint8Array
verify([1, 2, 3], message, signature);
// @ts-expect-error: randomData is bytes, null or left out
sign(secretKey, message, 64);
// @ts-expect-error: randomData is bytes, null or left out
sign(secretKey, message, false);
// @ts-expect-error: there are three parameters
verify(publicKey, message, signature, signature);

// The module object has exactly the two functions.
const functions: { sign: typeof sign; verify: typeof verify } = addon;
// @ts-expect-error: nothing else is exported
addon.keygen;

// The error's code is one of the status names.
function describe(error: CallError): string {
  const code: StatusName = error.code;
  switch (code) {
    case 'InvalidArg': return `not a Uint8Array: ${error.message}`;
    case 'GenericFailure': return `wrong length: ${error.message}`;
    default: return `${code}: ${error.message}`;
  }
}
const statuses: StatusName[] = [
  'Ok', 'InvalidArg', 'ObjectExpected', 'StringExpected', 'NameExpected', 'FunctionExpected',
  'NumberExpected', 'BooleanExpected', 'ArrayExpected', 'GenericFailure', 'PendingException',
  'Cancelled', 'EscapeCalledTwice', 'HandleScopeMismatch', 'CallbackScopeMismatch', 'QueueFull',
  'Closing', 'BigintExpected', 'DateExpected', 'ArrayBufferExpected',
  'DetachableArraybufferExpected', 'WouldDeadlock', 'NoExternalBuffersAllowed', 'Unknown',
];
// @ts-expect-error: not a status name
const misspelt: StatusName = 'InvalidArgument';
// @ts-expect-error: a CallError has a code
const noCode: CallError = new Error('no code');
const plainError: Error = {} as CallError;

export { withRandom, withNull, withUndefined, valid, notNumber, notString, functions, describe, statuses, misspelt, noCode, plainError };
