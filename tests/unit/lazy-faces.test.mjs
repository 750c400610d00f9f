// The faces of features that load on first use: a name is callable before
// its module loads, the first call loads the module and reaches the
// module's own function, and a name the module never publishes fails
// loudly instead of doing nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installLazyFaces } from '../../page/shell/lazy-faces.js';

test('a face loads its module once per call and hands the call on; a name never published is refused', async () => {
  const target = { kept: () => 'kept' };
  let loads = 0;
  const load = async () => { loads += 1; target.greet = (who) => `hello ${who}`; };
  installLazyFaces(target, [[load, ['greet', 'kept']], [async () => {}, ['never']]]);
  assert.equal(target.kept(), 'kept', 'a function already published stays');
  assert.equal(typeof target.greet, 'function');
  assert.equal(await target.greet('Asha'), 'hello Asha');
  assert.equal(loads, 1);
  assert.equal(target.greet('Juma'), 'hello Juma', 'the module\'s own function replaced the face');
  await assert.rejects(target.never(), /never is not available/);
});
