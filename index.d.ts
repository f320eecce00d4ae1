/// <reference types="node" />
// Types of the curve25519-signatures addon: Ed25519 signatures made and
// checked with Curve25519 keys in Montgomery (X25519) form.
//
// Loading the package (require or import) throws an Error when no addon
// loads: `code` "MODULE_NOT_FOUND" when there is no binary for the platform
// (build one with `npx curve25519-signatures-build`), else the host's code
// (Node: "ERR_DLOPEN_FAILED", "ERR_DLOPEN_DISABLED") for a binary that is
// there and could not be loaded; `cause` is the host's own error.

/**
 * The name of a Node-API status, as the thrown error's `code` carries it.
 *
 * The module's own checks use `"InvalidArg"` (a typed array of another
 * element type than `Uint8Array`) and `"GenericFailure"` (a wrong length).
 * Any other name is the status of a failing host call, passed through;
 * `"Unknown"` stands for a status number that has no name here.
 */
export type StatusName =
  | 'Ok'
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'GenericFailure'
  | 'PendingException'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'NoExternalBuffersAllowed'
  | 'Unknown';

/**
 * What `sign` and `verify` throw for a bad argument: a plain `Error` (not a
 * `TypeError` or `RangeError`, and without `cause`) whose `code` names the
 * status. Examples of `message`:
 *
 * - `"Failed to create reference from TypedArray"`: a primitive value or a
 *   missing argument (`code` `"InvalidArg"` on Node.js 20);
 * - `"Get TypedArray info failed"`: an object that is not a typed array
 *   (`code` `"InvalidArg"` on Node.js 20);
 * - `"Expected Uint8Array, got Int8Array"`: another typed array
 *   (`code` `"InvalidArg"`);
 * - `"wrong secret key length: 31 (expected 32)"`: a wrong length
 *   (`code` `"GenericFailure"`).
 */
export interface CallError extends Error {
  code: StatusName;
}

/**
 * Signs `message` with an X25519 secret key.
 *
 * The key is clamped as X25519 clamps it and used as the Ed25519 signing
 * scalar; every 32-byte value is accepted. Signing is deterministic: the same
 * three inputs always give the same signature. With `randomData`, its 64
 * bytes enter the nonce, so the same key and message give another signature
 * for other random data.
 *
 * Only the bytes of each view are read (its `byteOffset` and `length` count),
 * and they are never written.
 *
 * @param secretKey 32 bytes: an X25519 (Montgomery-form) secret key.
 * @param message The bytes to sign, of any length.
 * @param randomData 64 bytes, optional. `undefined`, `null` or leaving it out
 *   all mean no random data; any other value must be a 64-byte `Uint8Array`.
 * @returns A new 64-byte Buffer: R (32 bytes) then S (32 bytes), with the sign
 *   bit of the signer's Edwards public key in bit 7 of byte 63.
 * @throws {CallError} When an argument is not a `Uint8Array`
 *   (`"InvalidArg"` or the host's status) or has a wrong length
 *   (`"GenericFailure"`, e.g. `"wrong secret key length: 31 (expected 32)"`).
 */
export function sign(secretKey: Uint8Array, message: Uint8Array, randomData?: Uint8Array | null): Buffer;

/**
 * Checks a signature made by `sign` against the signer's X25519 public key.
 *
 * A signature, key or message that does not verify gives `false`, never an
 * exception; only arguments of the wrong type or length throw.
 *
 * @param publicKey 32 bytes: the X25519 public key (Montgomery
 *   u-coordinate, little-endian; bit 255 is ignored) of the signer.
 * @param message The signed bytes, of any length.
 * @param signature 64 bytes, as `sign` returns them.
 * @returns `true` when the signature is valid for the message under the key.
 * @throws {CallError} When an argument is not a `Uint8Array`
 *   (`"InvalidArg"` or the host's status) or has a wrong length
 *   (`"GenericFailure"`, e.g. `"wrong signature length: 63 (expected 64)"`).
 */
export function verify(publicKey: Uint8Array, message: Uint8Array, signature: Uint8Array): boolean;
