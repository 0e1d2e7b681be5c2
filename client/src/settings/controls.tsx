/** Small form pieces of the settings screen. */
import { Select } from "@kobalte/core/select";
import { ChevronDown } from "lucide-solid";
import { Show, type JSX, type ParentProps } from "solid-js";

export interface Choice<T extends string> {
  value: T;
  label: string;
  disabled?: boolean;
}

/** A labelled select over values with their own labels. */
export function ChoiceSelect<T extends string>(props: {
  label: string;
  placeholder: string;
  choices: readonly Choice<T>[];
  value: T | null;
  onChange: (value: T) => void;
  testId: string;
  hint?: JSX.Element;
}) {
  const selected = () => props.choices.find((c) => c.value === props.value) ?? null;
  return (
    <Select<Choice<T>>
      class="flex flex-col gap-1.5"
      options={[...props.choices]}
      optionValue="value"
      optionTextValue="label"
      optionDisabled="disabled"
      value={selected()}
      onChange={(choice) => {
        if (choice) props.onChange(choice.value);
      }}
      placeholder={props.placeholder}
      disallowEmptySelection
      data-testid={props.testId}
      itemComponent={(item) => (
        <Select.Item
          item={item.item}
          class="flex cursor-pointer items-center rounded px-2 py-1.5 text-sm outline-none data-[disabled]:cursor-not-allowed data-[disabled]:opacity-50 data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground data-[selected]:font-semibold"
        >
          <Select.ItemLabel>{item.item.rawValue.label}</Select.ItemLabel>
        </Select.Item>
      )}
    >
      <Select.Label class="text-sm font-medium">{props.label}</Select.Label>
      <Select.Trigger
        class="flex h-10 w-full items-center justify-between rounded-[var(--radius)] border border-input bg-background px-3 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        data-testid={`${props.testId}-trigger`}
      >
        <Select.Value<Choice<T>> class="truncate data-[placeholder-shown]:text-muted-foreground">{(state) => state.selectedOption()?.label}</Select.Value>
        <Select.Icon>
          <ChevronDown size={16} />
        </Select.Icon>
      </Select.Trigger>
      <Show when={props.hint}>
        <div class="text-xs text-muted-foreground">{props.hint}</div>
      </Show>
      <Select.Portal>
        <Select.Content class="z-50 max-h-72 overflow-hidden rounded-[var(--radius)] border border-border bg-popover text-popover-foreground shadow-md">
          <Select.Listbox class="max-h-72 overflow-y-auto p-1" />
        </Select.Content>
      </Select.Portal>
    </Select>
  );
}

/** The mark of a control the product does not offer yet. */
export function Soon() {
  return (
    <span class="ml-2 inline-block rounded-full border border-border bg-muted px-2 py-0.5 align-middle text-[11px] font-medium text-muted-foreground" data-testid="soon">
      Próximamente
    </span>
  );
}

/** A switch shown for what is coming, disabled and marked "Próximamente". */
export function SoonSwitch(props: { label: string; description: string; testId?: string }) {
  return (
    <div class="flex items-center justify-between gap-4 opacity-80" data-testid={props.testId} aria-disabled="true">
      <div>
        <div class="font-medium">
          {props.label}
          <Soon />
        </div>
        <div class="text-sm text-muted-foreground">{props.description}</div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked="false"
        aria-label={props.label}
        disabled
        class="inline-flex h-6 w-11 shrink-0 cursor-not-allowed items-center rounded-full border-2 border-transparent bg-input opacity-50"
      >
        <span class="block h-5 w-5 rounded-full bg-background shadow" />
      </button>
    </div>
  );
}

export function Field(props: ParentProps<{ label: string; hint?: string; for?: string }>) {
  return (
    <div class="flex flex-col gap-1.5">
      <label class="text-sm font-medium" for={props.for}>
        {props.label}
      </label>
      {props.children}
      <Show when={props.hint}>
        <p class="text-xs text-muted-foreground">{props.hint}</p>
      </Show>
    </div>
  );
}

export const inputClass =
  "flex h-10 w-full rounded-[var(--radius)] border border-input bg-background px-3 text-sm text-foreground placeholder:text-muted-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50";
