/** A select over value/label pairs, styled like the other selects of the terminal. */
import { Select } from "@kobalte/core/select";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";

export interface Choice {
  value: string;
  label: string;
}

export function ValueSelect(props: {
  label?: string;
  placeholder: string;
  choices: readonly Choice[];
  value: string | undefined;
  onChange: (value: string) => void;
  testId: string;
  class?: string;
}) {
  const selected = () => props.choices.find((c) => c.value === props.value) ?? null;
  return (
    <Select<Choice>
      class={`flex flex-col gap-1.5 ${props.class ?? ""}`}
      options={[...props.choices]}
      optionValue="value"
      optionTextValue="label"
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
          class="flex cursor-pointer items-center rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground data-[selected]:font-semibold"
        >
          <Select.ItemLabel>{item.item.rawValue.label}</Select.ItemLabel>
        </Select.Item>
      )}
    >
      {props.label ? <Select.Label class="text-sm font-medium">{props.label}</Select.Label> : null}
      <Select.Trigger
        class="flex h-10 w-full items-center justify-between rounded-[var(--radius)] border border-input bg-background px-3 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        data-testid={`${props.testId}-trigger`}
      >
        <Select.Value<Choice> class="truncate data-[placeholder-shown]:text-muted-foreground">{(state) => state.selectedOption()?.label}</Select.Value>
        <Select.Icon>
          <ChevronDownIcon size={16} />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content class="z-50 max-h-72 overflow-hidden rounded-[var(--radius)] border border-border bg-popover text-popover-foreground shadow-md">
          <Select.Listbox class="max-h-72 overflow-y-auto p-1" />
        </Select.Content>
      </Select.Portal>
    </Select>
  );
}
