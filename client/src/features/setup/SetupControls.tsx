/** The assistant's form pieces: a labelled field with its error, a native select, and a step's buttons. */
import { For, Show, type JSX } from "solid-js";
import { Button } from "../../ui/ui";

export const inputClass =
  "h-10 w-full rounded-[var(--radius)] border border-input bg-background px-3 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function SetupField(props: { id: string; label: string; hint?: string; error?: string; children: JSX.Element }) {
  return (
    <div class="flex flex-col gap-1.5">
      <label for={props.id} class="text-sm font-medium">
        {props.label}
      </label>
      {props.children}
      <Show when={props.hint && !props.error}>
        <p class="text-xs text-muted-foreground">{props.hint}</p>
      </Show>
      <Show when={props.error}>
        <p class="text-sm text-destructive" role="alert" data-testid={`${props.id}-error`}>
          {props.error}
        </p>
      </Show>
    </div>
  );
}

export function SetupInput(props: { id: string; value: string; onInput: (text: string) => void; type?: string; placeholder?: string; invalid?: boolean; inputMode?: "numeric" | "text"; maxLength?: number; autocomplete?: string }) {
  return (
    <input
      id={props.id}
      data-testid={props.id}
      class={inputClass}
      type={props.type ?? "text"}
      inputMode={props.inputMode}
      maxLength={props.maxLength}
      autocomplete={props.autocomplete ?? "off"}
      placeholder={props.placeholder}
      aria-invalid={props.invalid ? "true" : undefined}
      value={props.value}
      onInput={(event) => props.onInput(event.currentTarget.value)}
    />
  );
}

export function SetupSelect<T extends string | number>(props: { id: string; value: T; choices: readonly { value: T; label: string }[]; onChange: (value: T) => void }) {
  return (
    <select
      id={props.id}
      data-testid={props.id}
      class={inputClass}
      value={String(props.value)}
      onChange={(event) => {
        const picked = props.choices.find((c) => String(c.value) === event.currentTarget.value);
        if (picked) props.onChange(picked.value);
      }}
    >
      <For each={props.choices}>{(choice) => <option value={String(choice.value)}>{choice.label}</option>}</For>
    </select>
  );
}

/** "Guardar y continuar" and, where the step allows it, "Omitir este paso". */
export function StepActions(props: { busy: boolean; skippable: boolean; onSave: () => void; onSkip: () => void; saveLabel?: string; children?: JSX.Element }) {
  return (
    <div class="mt-6 flex flex-wrap items-center justify-end gap-2">
      {props.children}
      <Show when={props.skippable}>
        <Button variant="ghost" disabled={props.busy} onClick={props.onSkip} data-testid="setup-skip">
          Omitir este paso
        </Button>
      </Show>
      <Button disabled={props.busy} onClick={props.onSave} data-testid="setup-save">
        {props.busy ? "Guardando…" : (props.saveLabel ?? "Guardar y continuar")}
      </Button>
    </div>
  );
}
