/** A labelled select over a fixed list of texts (each value is its own label). */
import { Select } from "@kobalte/core/select";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";

export function OptionSelect(props: {
  label: string;
  placeholder: string;
  options: readonly string[];
  value: string | undefined;
  onChange: (value: string) => void;
  testId: string;
}) {
  return (
    <Select<string>
      class="flex flex-col gap-1.5"
      options={[...props.options]}
      value={props.value && props.options.includes(props.value) ? props.value : null}
      onChange={(value) => {
        if (value !== null && value !== undefined) props.onChange(value);
      }}
      placeholder={props.placeholder}
      disallowEmptySelection
      data-testid={props.testId}
      itemComponent={(item) => (
        <Select.Item
          item={item.item}
          class="flex cursor-pointer items-center rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground data-[selected]:font-semibold"
        >
          <Select.ItemLabel>{item.item.rawValue}</Select.ItemLabel>
        </Select.Item>
      )}
    >
      <Select.Label class="text-sm font-medium">{props.label}</Select.Label>
      <Select.Trigger
        class="flex h-10 w-full items-center justify-between rounded-[var(--radius)] border border-input bg-background px-3 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        data-testid={`${props.testId}-trigger`}
      >
        <Select.Value<string> class="truncate data-[placeholder-shown]:text-muted-foreground">{(state) => state.selectedOption()}</Select.Value>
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
