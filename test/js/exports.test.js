'use strict';
// The module's exports object in the main thread.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { addon, packageRoot } = require('./support');

test('the package root gives an exports object with sign and verify, in that order', () => {
  assert.deepEqual(Object.keys(addon), ['sign', 'verify']);
  assert.deepEqual(Reflect.ownKeys(addon), ['sign', 'verify']);
  assert.equal(require(packageRoot), addon);
});

test('sign and verify are plain data properties holding named functions', () => {
  for (const name of ['sign', 'verify']) {
    const descriptor = Object.getOwnPropertyDescriptor(addon, name);
    assert.equal(typeof descriptor.value, 'function');
    assert.equal(descriptor.value.name, name);
    assert.equal(descriptor.writable, true);
    assert.equal(descriptor.enumerable, true);
    assert.equal(descriptor.configurable, true);
  }
  assert.notEqual(addon.sign, addon.verify);
});
