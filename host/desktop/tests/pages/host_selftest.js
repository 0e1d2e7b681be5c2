// Run inside tpv-velmor by --self-test: exercises window.__TPV_HOST__ against
// the real store and a fake printer tool placed beside the binary.
const host = window.__TPV_HOST__;
const checks = {};
const fail = [];
function check(name, cond, detail) {
  checks[name] = !!cond;
  if (!cond) fail.push(name + ': ' + JSON.stringify(detail));
}
async function rejection(promise) {
  try { await promise; return null; } catch (e) { return e; }
}

check('frozen', Object.isFrozen(host), null);
check('version', (await host.app.getVersion()) === '0.1.0', null);
const dataDir = await host.path.appDataDir();
check('dataDir', /com\.elvelmor\.tpv$/.test(dataDir), dataDir);

// Staff: the installation's users, signed in with the PIN; the session goes
// with every store command under the reserved key "session".
const staff = await host.invoke('get_staff');
check('staff', staff.length === 2 && staff[0].name === 'Ramiro' && !('pin' in staff[0]), staff);
const refusedWithout = await rejection(host.invoke('get_products', {}));
check('sessionRequired', refusedWithout && refusedWithout.code === 'SESSION_REQUIRED', refusedWithout);
const wrongPin = await rejection(host.invoke('start_session', { userId: 1, pin: '0000' }));
check('wrongPin', wrongPin && wrongPin.code === 'PIN_INCORRECT' && wrongPin.error === 'PIN incorrecto', wrongPin);
const started = await host.invoke('start_session', { userId: 1, pin: '1234' });
check('signedIn', typeof started.session === 'string' && started.user.role === 'administrador', started.user);
const session = started.session;
const celia = (await host.invoke('start_session', { userId: 2, pin: '5678' })).session;
const roleRefusal = await rejection(host.invoke('clear_all_data', { session: celia }));
check('roleRequired', roleRefusal && roleRefusal.code === 'ROLE_REQUIRED' && roleRefusal.role === 'administrador', roleRefusal);

// Store round trip: a category, a product and an order with one line.
await host.invoke('create_category', { session, category: { id: 901, name: 'Pruebas', description: null, icon: null } });
const product = { id: 9001, name: 'Caña de prueba', price: 2.5, category: 'Pruebas', brand: null,
  iconType: null, selectedIcon: null, uploadedImage: null, stock: 7 };
await host.invoke('create_product', { session, product });
const products = await host.invoke('get_products', { session });
const storedProduct = products.find(p => p.id === 9001);
check('productReadBack', storedProduct && storedProduct.name === 'Caña de prueba' && storedProduct.price === 2.5 &&
  storedProduct.stock === 7, storedProduct);

const order = { id: 1700000000123, date: '2024-05-01', total: 5, change: 0, totalPaid: 0, itemCount: 2,
  tableNumber: 3, paymentMethod: 'efectivo', ticketPath: null, status: 'inProgress',
  items: [{ id: 9001, name: 'Caña de prueba', price: 2.5, quantity: 2, category: 'Pruebas' }] };
await host.invoke('create_order', { session, order });
const orders = await host.invoke('get_orders', { session });
const storedOrder = orders.find(o => o.id === 1700000000123);
check('orderReadBack', storedOrder && storedOrder.tableNumber === 3 && storedOrder.items.length === 1 &&
  storedOrder.items[0].id === 9001 && storedOrder.items[0].quantity === 2, storedOrder);

// Argument errors and unknown commands come back with their text and code.
const badArgs = await rejection(host.invoke('create_product', { session, product: { id: 1 } }));
check('invalidArgsText', badArgs && badArgs.code === 'BAD_REQUEST' && badArgs.error.includes('product') &&
  badArgs.error.includes('create_product'), badArgs);
const unknown = await rejection(host.invoke('drop_everything', { session }));
check('unknownCommandRefused', unknown && unknown.code === 'NOT_FOUND' && unknown.error.includes('drop_everything'), unknown);

// Only the two companions may run, and never through a shell.
for (const program of ['sh', '/bin/sh', '../thermal-printer-cli', 'tpv-velmor']) {
  const refused = await rejection(host.companion.run(program, ['-c', 'echo hola']));
  check('refused ' + program, typeof refused === 'string' && refused.includes('Programa no permitido'), refused);
}
const tricky = ['--printSequence', 'uno dos', '; touch /tmp/owned', '$(id)'];
const run = await host.companion.run('binaries/thermal-printer-cli', tricky);
check('companionRun', run.code === 3 && run.stdout === tricky.join('\n') + '\n' && run.stderr === 'aviso\n', run);

// Spawn with streamed output and an exit event; then a long one killed.
const streamed = await new Promise((resolve, reject) => {
  let out = '';
  host.companion.spawn('thermal-printer-cli', ['hola'], {
    onStdout: d => { out += d; },
    onClose: e => resolve({ out, code: e.code }),
    onError: reject,
  }).catch(reject);
});
check('companionSpawn', streamed.out === 'hola\n' && streamed.code === 3, streamed);
const killed = await new Promise((resolve, reject) => {
  host.companion.spawn('aeat-bridge', ['--port', '3001'], { onClose: resolve, onError: reject })
    .then(child => setTimeout(() => child.kill().catch(reject), 200), reject);
});
check('companionKill', killed.code === null && killed.signal === 15, killed);

// Addresses for the system handler: other schemes are refused.
const fileUrl = await rejection(host.shell.open('file:///etc/passwd'));
check('fileUrlRefused', typeof fileUrl === 'string' && fileUrl.includes('no permitida'), fileUrl);

// No update feed configured: an honest "no update".
const update = await host.updater.check();
check('noUpdate', update.available === false, update);

// Application events round trip; the default menu installs.
let received = null;
const unlisten = host.events.listen('prueba', e => { received = e.payload; });
await host.events.emit('prueba', { n: 1 });
await new Promise(r => setTimeout(r, 50));
unlisten();
check('events', received && received.n === 1, received);
await host.menu.setDefault();

// The window never navigates away from the application.
location.href = 'http://127.0.0.1:9/';
await new Promise(r => setTimeout(r, 500));
check('navigationBlocked', location.protocol === 'tpv:', location.href);

return { ok: fail.length === 0, fail, checks };
