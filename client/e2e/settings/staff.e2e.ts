/**
 * Staff matters of the settings screen against a real tpv-server (mode http,
 * installation file with debug off): changing one's own PIN, the PIN rule and
 * the last user in "Usuarios" with their audit entries, and the controls that
 * are not offered yet.
 */
import { describe, expect, it } from "vitest";
import { useServerAndBrowser } from "../liveSuite";
import { logout, openSettings, storedAudit, storedUsers } from "./settingsSession";
import { eventually, loginWithKeypad, openFresh, typeOnKeypad, userCard } from "../shell/shellSession";

const live = useServerAndBrowser();

/** Neither the digits nor the stored hash of a PIN. */
const PIN_TRACE = /"pin"|pbkdf2|\b\d{4}\b(?=")/;

describe("staff settings in mode http", () => {
  it("'Cambiar Contraseña' asks the current PIN, then the new one logs in and the old one does not", async () => {
    const { context, page } = await openFresh(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Celia", "5678");
      await openSettings(page, "Seguridad");
      await page.getByTestId("change-pin").click();
      const dialog = page.getByTestId("change-pin-dialog");
      const error = page.getByTestId("change-pin-error");

      // Each refusal leaves the dialog open with its reason; the stored PIN is untouched.
      const before = (await storedUsers(live.server)).find((u) => u.name === "Celia")!.pin;
      const attempts: [string, string, string, string][] = [
        ["1111", "1357", "1357", "El PIN actual no es correcto."],
        ["5678", "13a7", "13a7", "El PIN debe tener exactamente 4 dígitos."],
        ["5678", "135", "135", "El PIN debe tener exactamente 4 dígitos."],
        ["5678", "1357", "1358", "Los dos PIN nuevos no coinciden."],
      ];
      for (const [current, next, repeat, message] of attempts) {
        await page.getByTestId("pin-current").fill(current);
        await page.getByTestId("pin-next").fill(next);
        await page.getByTestId("pin-repeat").fill(repeat);
        await dialog.getByRole("button", { name: "Guardar" }).click();
        await eventually(() => error.innerText()).toBe(message);
        expect(await dialog.isVisible()).toBe(true);
      }
      expect((await storedUsers(live.server)).find((u) => u.name === "Celia")!.pin).toBe(before);

      await page.getByTestId("pin-current").fill("5678");
      await page.getByTestId("pin-next").fill("1357");
      await page.getByTestId("pin-repeat").fill("1357");
      await dialog.getByRole("button", { name: "Guardar" }).click();
      await page.getByText("Tu nuevo PIN ya está activo.").waitFor();
      expect(await page.getByTestId("change-pin-dialog").count()).toBe(0);
      const after = (await storedUsers(live.server)).find((u) => u.name === "Celia")!.pin;
      expect(after).not.toBe(before);
      expect(after).toMatch(/^pbkdf2-sha256\$/);

      // Recorded as a change of the user, without any PIN in it.
      const updates = (await storedAudit(live.server)).filter((e) => e.operationType === "user_update");
      expect(updates.map((e) => [e.userName, e.entityType, e.entityId, e.operationDetails])).toEqual([["Celia", "user", "2", "PIN cambiado"]]);
      expect(`${updates[0]!.oldValues}${updates[0]!.newValues}`).not.toMatch(PIN_TRACE);

      await logout(page);
      await userCard(page, "Celia").click();
      await typeOnKeypad(page, "5678");
      await page.getByText("PIN incorrecto").waitFor();
      await typeOnKeypad(page, "1357");
      await page.getByTestId("main-layout").waitFor({ timeout: 15000 });

      // A page loaded afresh reads the new PIN from the server.
      await page.reload();
      await loginWithKeypad(page, "Celia", "1357");
    } finally {
      await context.close();
    }
  });

  it("a PIN must have four digits; edits and deletions are audited; the last user cannot be deleted", async () => {
    const { context, page } = await openFresh(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "Usuarios");
      await page.getByTestId("create-user").click();
      const dialog = page.getByTestId("user-dialog");
      await dialog.getByPlaceholder("Nombre del usuario").fill("Lola");
      for (const pin of ["", "12", "12a4"]) {
        await dialog.getByPlaceholder("****").fill(pin);
        await dialog.getByRole("button", { name: "Guardar" }).click();
        await eventually(() => page.getByTestId("user-form-error").innerText()).toBe("El PIN debe tener exactamente 4 dígitos.");
        expect(await dialog.isVisible()).toBe(true);
      }
      expect((await storedUsers(live.server)).map((u) => u.name)).toEqual(["Ramiro", "Celia"]);
      await dialog.getByPlaceholder("****").fill("4321");
      await dialog.getByRole("button", { name: "Guardar" }).click();
      await page.getByText('Usuario "Lola" creado correctamente.').waitFor();

      // Renaming without a PIN keeps the stored one.
      const lolaPin = (await storedUsers(live.server)).find((u) => u.name === "Lola")!.pin;
      await page.getByRole("button", { name: "Editar Lola" }).click();
      expect(await dialog.getByPlaceholder("****").inputValue()).toBe("");
      await dialog.getByPlaceholder("Nombre del usuario").fill("Lola Vidal");
      await dialog.getByRole("button", { name: "Guardar" }).click();
      await page.getByText('Usuario "Lola Vidal" actualizado correctamente.').waitFor();
      expect((await storedUsers(live.server)).find((u) => u.id === 3)).toMatchObject({ name: "Lola Vidal", pin: lolaPin });

      for (const name of ["Lola Vidal", "Celia"]) {
        await page.getByRole("button", { name: `Eliminar ${name}` }).click();
        await page.getByText(`Usuario "${name}" eliminado correctamente.`).waitFor();
      }
      await eventually(() => page.getByTestId("user-row-name").allInnerTexts()).toEqual(["Ramiro"]);

      await page.getByRole("button", { name: "Eliminar Ramiro" }).click();
      await page.getByText("No se puede eliminar el último usuario: sin usuarios nadie podría abrir el TPV.").waitFor();
      expect(await page.getByTestId("user-row-name").allInnerTexts()).toEqual(["Ramiro"]);
      expect((await storedUsers(live.server)).map((u) => u.name)).toEqual(["Ramiro"]);
      expect(await page.getByTestId("main-layout").count()).toBe(1);

      const userEntries = (await storedAudit(live.server))
        .filter((e) => e.entityType === "user" && e.userName === "Ramiro")
        .reverse()
        .map((e) => [e.operationType, e.entityId, e.userName]);
      expect(userEntries).toEqual([
        ["user_create", "3", "Ramiro"],
        ["user_update", "3", "Ramiro"],
        ["user_delete", "3", "Ramiro"],
        ["user_delete", "2", "Ramiro"],
      ]);
      for (const e of (await storedAudit(live.server)).filter((x) => x.entityType === "user")) {
        expect(`${e.oldValues ?? ""}${e.newValues ?? ""}`).not.toMatch(PIN_TRACE);
      }
      const rename = (await storedAudit(live.server)).find((e) => e.operationType === "user_update" && e.entityId === "3")!;
      expect([JSON.parse(rename.oldValues!).name, JSON.parse(rename.newValues!).name]).toEqual(["Lola", "Lola Vidal"]);

      // The viewer shows them with their labels.
      await page.getByRole("tab", { name: "Auditoría" }).click();
      await page.getByTestId("audit-entity-chip").filter({ hasText: "Usuario" }).click();
      await page.getByTestId("audit-search").fill("ramiro");
      await eventually(() => page.getByTestId("audit-op-badge").allInnerTexts()).toEqual(["User \u2212", "User \u2212", "User ~", "User +"]);
    } finally {
      await context.close();
    }
  });

  it("controls not offered yet are disabled and marked 'Próximamente'", async () => {
    const { context, page } = await openFresh(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      const soonSwitch = async (label: string) => {
        const toggle = page.getByRole("switch", { name: label });
        const row = page.locator("[aria-disabled='true']").filter({ has: toggle });
        return { disabled: await toggle.isDisabled(), soon: await row.getByText("Próximamente").count() };
      };
      await openSettings(page, "Seguridad");
      expect(await soonSwitch("Autenticación de dos factores")).toEqual({ disabled: true, soon: 1 });
      await page.getByRole("tab", { name: "Notificaciones" }).click();
      for (const label of ["Notificaciones por correo", "Notificaciones push", "Alerta de Stock Bajo"]) {
        expect(await soonSwitch(label)).toEqual({ disabled: true, soon: 1 });
      }

      await page.getByRole("tab", { name: "General" }).click();
      // Without debug mode there is no demonstration-data panel.
      await page.getByText("Configuración General").waitFor();
      expect(await page.getByText("Datos de Demostración").count()).toBe(0);
      for (const [select, current, other] of [
        ["language-select", "Español", "English (Próximamente)"],
        ["currency-select", "Euro (€)", "Dólar (Próximamente)"],
      ] as const) {
        const trigger = page.getByTestId(`${select}-trigger`);
        expect(await trigger.innerText()).toBe(current);
        await trigger.click();
        const option = page.getByRole("option", { name: other });
        expect(await option.getAttribute("aria-disabled")).toBe("true");
        await option.click({ force: true });
        await page.keyboard.press("Escape");
        expect(await trigger.innerText()).toBe(current);
      }
    } finally {
      await context.close();
    }
  });
});
