// Run inside tpv-velmor by --self-test, with the real client and the real
// aeat-bridge beside the binary: in "Ajustes → VERI*FACTU" the mode is the
// fixed VERI*FACTU and "Iniciar" starts the bridge ("En ejecución", PID);
// then a cash sale at "Mesa 2" is registered by the host's own sender (which
// follows the started bridge's port) and shows "Aceptada" in
// "Facturas AEAT"; "Detener" stops the bridge again. __PORT__ is replaced by
// the test with a free port, stored beforehand as this device's sidecar port.
const PORT = __PORT__;
const steps = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const visible = (el) => !!el && el.getClientRects().length > 0;
const all = (selector) => [...document.querySelectorAll(selector)].filter(visible);
const one = (selector) => all(selector)[0] || null;
const withText = (selector, text) => all(selector).find((el) => el.textContent.trim().includes(text)) || null;

async function waitFor(read, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = read();
    if (value) return value;
    if (Date.now() > end) throw new Error('sin respuesta: ' + what);
    await sleep(100);
  }
}

// A tap as a touch screen gives it: pointer and mouse events, then the click.
function tap(el) {
  const at = { bubbles: true, cancelable: true, composed: true, button: 0, buttons: 1, pointerId: 1, pointerType: 'mouse', isPrimary: true };
  el.dispatchEvent(new PointerEvent('pointerdown', at));
  el.dispatchEvent(new MouseEvent('mousedown', at));
  el.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));
  el.dispatchEvent(new MouseEvent('mouseup', { ...at, buttons: 0 }));
  el.click();
}

async function step(name, action) {
  steps.push(name);
  return action();
}

let pid = null;
let number = null;
let csv = null;
let stopped = false;
try {
  await step('login', async () => {
    tap(await waitFor(() => one('[data-testid="login-user"][data-user-id="1"]'), 'usuario 1', 30000));
    await waitFor(() => one('[data-testid="login-pin"]'), 'PIN');
    for (const key of '1234') window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    // A first start asks for a PIN of one's own before the main menu.
    await waitFor(() => one('[data-section="settings"]') || one('[data-testid="change-pin-screen"]'), 'menú principal');
    if (one('[data-testid="change-pin-screen"]')) {
      for (const id of ['new-pin', 'repeat-pin']) {
        const input = one('[data-testid="' + id + '"]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '2468');
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
      tap(one('[data-testid="change-pin-save"]'));
      await waitFor(() => one('[data-section="settings"]') || one('[data-testid="setup-assistant"]'), 'menú principal tras cambiar el PIN');
    }
  });

  // A fresh store opens the setup assistant for the administrador: the business
  // data (kept if the installation already gave them), then the other steps skipped.
  if (one('[data-testid="setup-assistant"]')) {
    await step('setup', async () => {
      const business = { 'setup-business-name': 'Bar Velmor Pruebas', 'setup-business-nif': 'B12345674', 'setup-business-series': 'VLM' };
      const onBusiness = () => one('[data-testid="setup-step"]')?.getAttribute('data-step') === 'negocio' || !!one('[data-testid="setup-business"]');
      // The host may store fiscal settings while the form opens; the form then
      // shows the stored data and asks to save again, as it would a waiter.
      for (let attempt = 1; onBusiness(); attempt++) {
        if (attempt > 3) throw new Error('datos del negocio no guardados: ' + (one('[data-testid="setup-business-save-error"]')?.textContent || ''));
        for (const [id, value] of Object.entries(business)) {
          const input = await waitFor(() => one('[data-testid="' + id + '"]'), id);
          if (input.value.trim() !== '') continue;
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
          input.dispatchEvent(new Event('input', { bubbles: true }));
        }
        tap(await waitFor(() => { const b = one('[data-testid="setup-save"]'); return b && !b.disabled && b; }, 'Guardar y continuar'));
        // Saving disables the button; it comes back only if the step stayed.
        await sleep(200);
        await waitFor(() => !onBusiness() || one('[data-testid="setup-save"]')?.disabled === false, 'datos del negocio guardados');
      }
      for (;;) {
        const shown = await waitFor(() => one('[data-testid="setup-step"]'), 'paso del asistente');
        const current = shown.getAttribute('data-step');
        if (one('[data-testid="setup-finish"]')) break;
        const skip = await waitFor(() => { const b = one('[data-testid="setup-skip"]'); return b && !b.disabled && b; }, 'Omitir en ' + current);
        tap(skip);
        await waitFor(() => one('[data-testid="setup-step"]')?.getAttribute('data-step') !== current, 'paso tras ' + current);
      }
      tap(one('[data-testid="setup-finish"]'));
      await waitFor(() => one('[data-section="settings"]'), 'menú principal tras el asistente');
    });
  }

  await step('settings', async () => {
    tap(one('[data-section="settings"]'));
    tap(await waitFor(() => withText('[role="tab"]', 'VERI*FACTU'), 'pestaña VERI*FACTU'));
    await waitFor(() => one('[data-testid="fiscal-settings"]'), 'ajustes fiscales');
    const mode = await waitFor(() => one('[data-testid="aeat-mode-value"]'), 'modo');
    if (!mode.textContent.includes('VERI*FACTU')) throw new Error('modo: ' + mode.textContent.trim());
  });

  await step('start', async () => {
    const start = await waitFor(() => withText('button', 'Iniciar'), 'botón Iniciar');
    tap(start);
    await waitFor(() => (one('[data-testid="sidecar-status"]')?.textContent || '').includes('En ejecución'), 'En ejecución', 20000);
    const shown = await waitFor(() => one('[data-testid="sidecar-pid"]')?.textContent, 'PID');
    pid = Number((/PID:\s*(\d+)/.exec(shown) || [])[1]);
    if (!(pid > 0)) throw new Error('PID: ' + shown);
    const health = await fetch('http://127.0.0.1:' + PORT + '/api/health');
    if (!health.ok) throw new Error('el puente no responde en el puerto ' + PORT);
    await waitFor(() => (one('[data-testid="aeat-status-pill"]')?.textContent || '').includes('Conectado'), 'Conectado', 15000);
  });

  await step('sale', async () => {
    tap(one('[data-section="newOrder"]'));
    tap(await waitFor(() => all('[data-testid="table-entry"]').find((e) => /^\s*Mesa 2\s*\d*\s*$/.test(e.textContent)), 'Mesa 2'));
    tap(await waitFor(() => one('[data-testid="product-card"][aria-label="Café con leche"]'), 'Café con leche'));
    tap(await waitFor(() => { const b = one('[data-testid="pay-button"]'); return b && !b.disabled && b; }, 'botón de cobro'));
    // "Confirmar cobro" asks for the method; cash opens the cash entry.
    tap(await waitFor(() => one('[data-testid="charge-efectivo"]'), 'Confirmar cobro: Efectivo'));
    tap(await waitFor(() => one('[data-testid="key-5"]'), 'teclado'));
    tap(await waitFor(() => { const b = one('[data-testid="payment-confirm-button"]'); return b && !b.disabled && b; }, 'Confirmar Pago'));
    tap(await waitFor(() => withText('button', 'No, gracias'), 'No, gracias'));
    await waitFor(() => !one('[data-testid="payment-modal"]'), 'venta completada');
  });

  await step('registered', async () => {
    await sleep(1000);
    tap(one('[data-section="aeatInvoices"]'));
    const row = await waitFor(
      () => all('[data-testid="invoice-row"]').find((r) => r.querySelector('[data-testid="invoice-badge"]')?.getAttribute('data-state') === 'accepted'),
      'factura Aceptada',
      40000,
    );
    number = row.getAttribute('data-number');
    csv = row.querySelector('[data-testid="invoice-csv"]').textContent.trim();
    if (!/^[A-Z0-9]{16}$/.test(csv)) throw new Error('CSV: ' + csv);
  });

  await step('stop', async () => {
    tap(one('[data-section="settings"]'));
    tap(await waitFor(() => withText('[role="tab"]', 'VERI*FACTU'), 'pestaña VERI*FACTU'));
    tap(await waitFor(() => { const b = withText('button', 'Detener'); return b && !b.disabled && b; }, 'Detener'));
    await waitFor(() => (one('[data-testid="sidecar-status"]')?.textContent || '').includes('Detenido'), 'Detenido', 10000);
    stopped = true;
  });
  return { ok: true, pid, number, csv, stopped, steps };
} catch (error) {
  return { ok: false, error: String(error && error.message || error), pid, number, csv, stopped, steps,
    page: (document.body.innerText || '').slice(0, 600) };
}
