/**
 * "Clientes": the business's customers with their fiscal and contact data,
 * for full invoices. Search and table for every role; creation, editing and
 * deletion for an encargado.
 */
import { Dialog } from "@kobalte/core/dialog";
import { Building2, FileText, Phone, Plus, Search, Users } from "lucide-solid";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { createStore } from "solid-js/store";
import { checkSpanishTaxId } from "../../lib/spanishTaxId";
import { notify } from "../../ui/toast";
import { Button, Modal, RowEditDelete } from "../../ui/ui";
import { can } from "../../lib/staff/staffSession";
import { getAppStore } from "../../lib/store/appStore";
import type { Customer } from "../../lib/types";
import { createScopedLogger } from "../../lib/log/logger";
import {
  EMPTY_FORM,
  editedCustomer,
  filterCustomers,
  formFromCustomer,
  newCustomer,
  orDash,
  type CustomerForm,
} from "./customerForm";

const log = createScopedLogger("CustomersScreen");

type TextField = Exclude<keyof CustomerForm, "activo">;

const FIELDS: { key: TextField; label: string; placeholder: string; type?: string; wide?: boolean; autocomplete?: string }[] = [
  { key: "cifNif", label: "CIF/NIF *", placeholder: "B12345678" },
  { key: "nombreFiscal", label: "Nombre Fiscal *", placeholder: "Empresa S.L." },
  { key: "nombreComercial", label: "Nombre Comercial", placeholder: "Nombre comercial (opcional)", wide: true },
  { key: "direccion", label: "Dirección", placeholder: "Calle, número, piso...", wide: true },
  { key: "codigoPostal", label: "Código Postal", placeholder: "28001" },
  { key: "poblacion", label: "Población", placeholder: "Madrid" },
  { key: "telefono", label: "Teléfono", placeholder: "912345678", type: "tel" },
  { key: "email", label: "Correo electrónico", placeholder: "contacto@empresa.es", type: "email" },
];

const inputClass =
  "h-10 w-full rounded-[var(--radius)] border border-input bg-background px-3 text-sm text-foreground placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

export default function CustomersScreen(): JSX.Element {
  const store = getAppStore();
  const [search, setSearch] = createSignal("");
  const [dialogOpen, setDialogOpen] = createSignal(false);
  const [editing, setEditing] = createSignal<Customer | null>(null);
  const [form, setForm] = createStore<CustomerForm>({ ...EMPTY_FORM });
  const [saving, setSaving] = createSignal(false);
  const [toDelete, setToDelete] = createSignal<Customer | null>(null);

  const shown = createMemo(() => filterCustomers(store.state.customers, search()));
  const searching = () => search().length > 0;
  const [taxIdRefusal, setTaxIdRefusal] = createSignal<string | null>(null);
  const taxIdHint = createMemo(() => {
    if (!form.cifNif.trim()) return null;
    const check = checkSpanishTaxId(form.cifNif);
    return check.valid ? null : check.error;
  });

  function openNew() {
    setEditing(null);
    setForm({ ...EMPTY_FORM });
    setDialogOpen(true);
  }

  function openEdit(customer: Customer) {
    setEditing({ ...customer });
    setForm(formFromCustomer(customer));
    setDialogOpen(true);
  }

  function closeDialog() {
    setTaxIdRefusal(null);
    setDialogOpen(false);
    setEditing(null);
    setForm({ ...EMPTY_FORM });
  }

  async function save(event: Event) {
    event.preventDefault();
    if (saving()) return;
    // A customer is only kept with a NIF, NIE or CIF whose control character is right: it goes on full invoices.
    const taxId = checkSpanishTaxId(form.cifNif);
    if (!taxId.valid) {
      setTaxIdRefusal(`${taxId.error} Corríjalo para guardar el cliente.`);
      return;
    }
    setTaxIdRefusal(null);
    setSaving(true);
    try {
      const previous = editing();
      const values: CustomerForm = { ...form };
      const result = previous
        ? await store.updateCustomer(editedCustomer(previous, values, new Date()))
        : await store.addCustomer(newCustomer(values, new Date()));
      if (!result.ok) {
        log.error("Customer could not be saved", result.error);
        notify({ title: "Error al guardar el cliente", description: result.error.message, variant: "destructive" });
        return;
      }
      closeDialog();
    } finally {
      setSaving(false);
    }
  }

  async function confirmDelete() {
    const customer = toDelete();
    if (!customer) return;
    const result = await store.deleteCustomer(customer.id);
    if (!result.ok) {
      log.error("Customer could not be deleted", result.error);
      notify({ title: "Error al eliminar el cliente", description: result.error.message, variant: "destructive" });
    }
    setToDelete(null);
  }

  return (
    <div class="flex flex-col gap-4 max-md:px-4" data-testid="customers-screen">
      <div class="flex flex-wrap items-center gap-3">
        <div class="relative min-w-[14rem] flex-1">
          <Search size={16} class="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-muted-foreground" />
          <input
            type="search"
            class={`${inputClass} pl-9`}
            placeholder="Buscar por nombre, CIF/NIF o correo..."
            aria-label="Buscar clientes"
            value={search()}
            onInput={(e) => setSearch(e.currentTarget.value)}
            data-testid="customer-search"
          />
        </div>
        <Show when={can("editCustomers")}>
          <Button onClick={openNew} data-testid="add-customer">
            <Plus size={18} />
            Añadir Cliente
          </Button>
        </Show>
      </div>

      <Show
        when={shown().length > 0}
        fallback={
          <div class="rounded-[var(--radius)] border border-border bg-card p-8 text-center text-card-foreground" data-empty-state data-testid="customers-empty">
            <Users size={40} class="mx-auto mb-3 text-muted-foreground" />
            <h2 class="text-xl font-semibold">{searching() ? "Sin resultados" : "Gestión de Clientes"}</h2>
            <p class="mx-auto mt-2 max-w-xl text-sm text-muted-foreground">
              {searching()
                ? `No se encontraron clientes que coincidan con "${search()}"`
                : "Registra a tus clientes para asociarlos a facturas y llevar un control de sus datos fiscales."}
            </p>
            <Show when={!searching()}>
              <div class="mx-auto mt-6 grid max-w-3xl gap-3 sm:grid-cols-3">
                <Tile icon={<Building2 size={22} />} title="Datos Fiscales" text="CIF/NIF, razón social y domicilio fiscal" />
                <Tile icon={<FileText size={22} />} title="Facturación" text="Facturas completas con los datos del cliente" />
                <Tile icon={<Phone size={22} />} title="Contacto" text="Teléfono y correo electrónico" />
              </div>
              <Show when={can("editCustomers")}>
                <Button class="mt-6" onClick={openNew} data-testid="add-first-customer">
                  <Plus size={18} />
                  Añadir Primer Cliente
                </Button>
              </Show>
            </Show>
          </div>
        }
      >
        {/* Below 640 px each row is drawn as a card (name, then NIF, state and actions), so nothing scrolls sideways. */}
        <div class="overflow-x-auto rounded-[var(--radius)] border border-border bg-card text-card-foreground">
          <table class="w-full text-sm max-sm:block" data-testid="customers-table">
            <thead class="border-b border-border bg-muted/50 text-left text-muted-foreground max-sm:hidden">
              <tr>
                <th class="px-4 py-3 font-medium">CIF/NIF</th>
                <th class="px-4 py-3 font-medium">Nombre Fiscal</th>
                <th class="px-4 py-3 font-medium max-md:hidden">Nombre Comercial</th>
                <th class="px-4 py-3 font-medium max-lg:hidden">Teléfono</th>
                <th class="px-4 py-3 font-medium max-lg:hidden">Correo electrónico</th>
                <th class="px-4 py-3 font-medium">Estado</th>
                <th class="px-4 py-3 text-right font-medium">Acciones</th>
              </tr>
            </thead>
            <tbody class="max-sm:block">
              <For each={shown()}>
                {(customer) => (
                  <tr
                    class="border-b border-border last:border-b-0 max-sm:flex max-sm:flex-wrap max-sm:items-center max-sm:gap-x-3 max-sm:gap-y-1 max-sm:p-3"
                    data-screenshot-item="customer"
                    data-testid="customer-row"
                    data-customer-id={customer.id}
                  >
                    <td class="px-4 py-3 font-mono max-sm:p-0">{customer.cifNif}</td>
                    <td class="px-4 py-3 font-medium max-sm:order-first max-sm:basis-full max-sm:p-0 max-sm:text-base [overflow-wrap:anywhere]">{customer.nombreFiscal}</td>
                    <td class="px-4 py-3 max-md:hidden">{orDash(customer.nombreComercial)}</td>
                    <td class="px-4 py-3 max-lg:hidden">{orDash(customer.telefono)}</td>
                    <td class="px-4 py-3 max-lg:hidden">{orDash(customer.email)}</td>
                    <td class="px-4 py-3 max-sm:p-0">
                      <span
                        class={`inline-flex rounded-full px-2.5 py-0.5 text-xs font-semibold ${
                          customer.activo ? "bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-300" : "bg-red-100 text-red-800 dark:bg-red-900/40 dark:text-red-300"
                        }`}
                        data-testid="customer-status"
                      >
                        {customer.activo ? "Activo" : "Inactivo"}
                      </span>
                    </td>
                    <td class="px-4 py-3 max-sm:ml-auto max-sm:p-0">
                      <div class="flex justify-end gap-1">
                        <Show when={can("editCustomers")}>
                          <RowEditDelete
                            name={customer.nombreFiscal}
                            onEdit={() => openEdit(customer)}
                            onDelete={() => setToDelete({ ...customer })}
                            editTestId="edit-customer"
                            deleteTestId="delete-customer"
                          />
                        </Show>
                      </div>
                    </td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </div>
      </Show>

      <Modal
        open={dialogOpen()}
        onOpenChange={(open) => !open && closeDialog()}
        title={editing() ? "Editar Cliente" : "Nuevo Cliente"}
        description={editing() ? "Modifica los datos del cliente" : "Introduce los datos del nuevo cliente"}
        class="max-w-2xl"
        footer={
          <>
            <Button variant="outline" onClick={closeDialog}>
              Cancelar
            </Button>
            {/* Outside the scrolling form, so it is always in sight; it submits the form by its id. */}
            <Button type="submit" form="customer-form" disabled={saving()} data-testid="save-customer">
              {editing() ? "Guardar Cambios" : "Crear Cliente"}
            </Button>
          </>
        }
      >
        <form id="customer-form" class="grid gap-4 sm:grid-cols-2" onSubmit={save} data-testid="customer-form">
          <For each={FIELDS}>
            {(field) => (
              <label class={`flex flex-col gap-1.5 text-sm ${field.wide ? "sm:col-span-2" : ""}`}>
                <span class="font-medium">{field.label}</span>
                <input
                  type={field.type ?? "text"}
                  class={inputClass}
                  placeholder={field.placeholder}
                  value={form[field.key]}
                  onInput={(e) => {
                    setForm(field.key, e.currentTarget.value);
                    if (field.key === "cifNif") setTaxIdRefusal(null);
                  }}
                  name={field.key}
                  data-testid={`customer-field-${field.key}`}
                />
                <Show when={field.key === "cifNif" && taxIdHint() && !taxIdRefusal()}>
                  <span class="text-xs text-amber-700 dark:text-amber-400" data-testid="tax-id-hint">
                    {taxIdHint()} Sin un NIF/CIF válido no se puede guardar el cliente.
                  </span>
                </Show>
                <Show when={field.key === "cifNif" && taxIdRefusal()}>
                  <span class="text-sm font-medium text-destructive" role="alert" data-testid="tax-id-error">
                    {taxIdRefusal()}
                  </span>
                </Show>
              </label>
            )}
          </For>
          <label class="flex items-center gap-2 text-sm sm:col-span-2">
            <input
              type="checkbox"
              class="h-4 w-4 accent-[var(--primary)]"
              checked={form.activo}
              onChange={(e) => setForm("activo", e.currentTarget.checked)}
              data-testid="customer-field-activo"
            />
            Cliente activo
          </label>
        </form>
      </Modal>

      <Dialog modal open={toDelete() !== null} onOpenChange={(open) => !open && setToDelete(null)}>
        <Dialog.Portal>
          <Dialog.Overlay class="fixed inset-0 z-50 bg-black/60" />
          <div class="fixed inset-0 z-50 flex items-center justify-center p-4">
            <Dialog.Content
              class="w-full max-w-md rounded-[var(--radius)] border border-border bg-popover p-6 text-popover-foreground shadow-xl"
              data-testid="delete-customer-dialog"
            >
              <Dialog.Title class="text-lg font-semibold">Confirmar Eliminación</Dialog.Title>
              <Dialog.Description class="mt-2 text-sm text-muted-foreground">
                {"¿Estás seguro de que quieres eliminar al cliente "}
                <strong class="text-foreground">{toDelete()?.nombreFiscal}</strong>
                {"? Esta acción no se puede deshacer."}
              </Dialog.Description>
              <div class="mt-6 flex justify-end gap-2">
                <Button variant="outline" onClick={() => setToDelete(null)}>
                  Cancelar
                </Button>
                <Button variant="destructive" onClick={() => void confirmDelete()} data-testid="confirm-delete-customer">
                  Eliminar
                </Button>
              </div>
            </Dialog.Content>
          </div>
        </Dialog.Portal>
      </Dialog>
    </div>
  );
}

function Tile(props: { icon: JSX.Element; title: string; text: string }) {
  return (
    <div class="rounded-[var(--radius)] border border-border bg-background p-4 text-left" data-testid="customers-tile">
      <div class="mb-2 text-primary">{props.icon}</div>
      <h3 class="font-semibold">{props.title}</h3>
      <p class="mt-1 text-xs text-muted-foreground">{props.text}</p>
    </div>
  );
}
