/** Small themed building blocks shared by the shell, login and theme screens. */
import { Dialog } from "@kobalte/core/dialog";
import { Switch } from "@kobalte/core/switch";
import { splitProps, type JSX, type ParentProps } from "solid-js";
import { Pencil, Trash2, X } from "lucide-solid";

type ButtonVariant = "primary" | "secondary" | "outline" | "ghost" | "destructive";

const buttonVariants: Record<ButtonVariant, string> = {
  primary: "bg-primary text-primary-foreground hover:opacity-90",
  secondary: "bg-secondary text-secondary-foreground hover:opacity-90",
  outline: "border border-border bg-background text-foreground hover:bg-accent hover:text-accent-foreground",
  ghost: "text-foreground hover:bg-accent hover:text-accent-foreground",
  destructive: "bg-destructive text-destructive-foreground hover:opacity-90",
};

export function Button(props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant; size?: "sm" | "md" | "icon" }) {
  const [local, rest] = splitProps(props, ["variant", "size", "class", "children", "type"]);
  const size = () => (local.size === "sm" ? "h-8 px-3 text-sm" : local.size === "icon" ? "h-10 w-10" : "h-10 px-4");
  return (
    <button
      type={local.type ?? "button"}
      class={`inline-flex items-center justify-center gap-2 rounded-[var(--radius)] font-medium transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50 ${buttonVariants[local.variant ?? "primary"]} ${size()} ${local.class ?? ""}`}
      {...rest}
    >
      {local.children}
    </button>
  );
}

export function Card(props: ParentProps<{ class?: string; title?: string; description?: string } & JSX.HTMLAttributes<HTMLElement>>) {
  const [local, rest] = splitProps(props, ["class", "title", "description", "children"]);
  return (
    <section class={`rounded-[var(--radius)] border border-border bg-card text-card-foreground shadow-sm ${local.class ?? ""}`} {...rest}>
      {local.title ? (
        <header class="border-b border-border px-5 py-4">
          <h3 class="text-lg font-semibold">{local.title}</h3>
          {local.description ? <p class="mt-1 text-sm text-muted-foreground">{local.description}</p> : null}
        </header>
      ) : null}
      <div class="p-5">{local.children}</div>
    </section>
  );
}

export function SwitchField(props: {
  label: string;
  description?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  testId?: string;
  /** Shown greyed and not changeable (a role that may not change it). */
  disabled?: boolean;
}) {
  return (
    <Switch
      class="flex items-center justify-between gap-4 data-[disabled]:opacity-60"
      checked={props.checked}
      onChange={props.onChange}
      disabled={props.disabled}
      data-testid={props.testId}
    >
      <div>
        <Switch.Label class="font-medium">{props.label}</Switch.Label>
        {props.description ? <Switch.Description class="text-sm text-muted-foreground">{props.description}</Switch.Description> : null}
      </div>
      <Switch.Input class="peer" />
      <Switch.Control class="inline-flex h-6 w-11 shrink-0 cursor-pointer items-center rounded-full border-2 border-transparent bg-input transition-colors data-[checked]:bg-primary peer-focus-visible:ring-2 peer-focus-visible:ring-ring">
        <Switch.Thumb class="block h-5 w-5 rounded-full bg-background shadow transition-transform data-[checked]:translate-x-5" />
      </Switch.Control>
    </Switch>
  );
}

/**
 * A dialog that fits any window: at most the window's height, its body
 * scrolls, and the optional footer (the dialog's buttons) stays below the
 * body, never over it.
 */
export function Modal(
  props: ParentProps<{ open: boolean; onOpenChange: (open: boolean) => void; title: string; description?: string; class?: string; footer?: JSX.Element }>,
) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-50 bg-black/60" />
        <div class="fixed inset-0 z-50 flex items-center justify-center p-2 sm:p-4">
          <Dialog.Content
            class={`flex max-h-full w-full max-w-md flex-col rounded-[var(--radius)] border border-border bg-popover text-popover-foreground shadow-xl ${props.class ?? ""}`}
          >
            <div class="flex shrink-0 items-start justify-between gap-4 p-4 pb-0 sm:p-6 sm:pb-0">
              <div class="min-w-0">
                <Dialog.Title class="text-lg font-semibold">{props.title}</Dialog.Title>
                {props.description ? <Dialog.Description class="mt-1 text-sm text-muted-foreground">{props.description}</Dialog.Description> : null}
              </div>
              <Dialog.CloseButton class="rounded p-1 text-muted-foreground hover:text-foreground" aria-label="Cerrar">
                <X size={18} />
              </Dialog.CloseButton>
            </div>
            <div class="min-h-0 flex-1 overflow-y-auto px-4 pb-4 pt-4 sm:px-6 sm:pb-6" data-testid="modal-body">
              {props.children}
            </div>
            {props.footer ? (
              <div class="flex shrink-0 flex-wrap justify-end gap-2 border-t border-border p-4 sm:px-6" data-testid="modal-footer">
                {props.footer}
              </div>
            ) : null}
          </Dialog.Content>
        </div>
      </Dialog.Portal>
    </Dialog>
  );
}

/** The edit and delete buttons of a row in a register (staff, customers), named after the row. */
export function RowEditDelete(props: { name: string; onEdit: () => void; onDelete: () => void; editTestId?: string; deleteTestId?: string }) {
  return (
    <>
      <Button variant="ghost" size="icon" aria-label={`Editar ${props.name}`} onClick={() => props.onEdit()} data-testid={props.editTestId}>
        <Pencil size={16} />
      </Button>
      <Button
        variant="ghost"
        size="icon"
        class="text-destructive"
        aria-label={`Eliminar ${props.name}`}
        onClick={() => props.onDelete()}
        data-testid={props.deleteTestId}
      >
        <Trash2 size={16} />
      </Button>
    </>
  );
}
