/** "Declaración responsable": the producer's declaration, with its version and date. */
import { For, Match, Switch } from "solid-js";
import { declarationBlocks, declarationFacts, DECLARACION_TEXT } from "./declaracionResponsable";
import { Card } from "../../ui/ui";

export function DeclarationCard(props: { text?: string }) {
  const text = () => props.text ?? DECLARACION_TEXT;
  const facts = () => declarationFacts(text());
  return (
    <Card title="Declaración responsable" data-testid="declaracion-responsable">
      <p class="text-sm text-muted-foreground">
        Versión <span class="font-mono" data-testid="declaracion-version">{facts().version ?? "—"}</span> · Fecha{" "}
        <span data-testid="declaracion-date">{facts().date ?? "—"}</span>
      </p>
      <div class="mt-3 max-h-96 space-y-2 overflow-y-auto text-sm" data-testid="declaracion-text" role="region" aria-label="Texto de la declaración" tabIndex={0}>
        <For each={declarationBlocks(text()).filter((b) => b.kind !== "title")}>
          {(block) => (
            <Switch fallback={<p>{block.text}</p>}>
              <Match when={block.kind === "heading"}>
                <h4 class="pt-2 font-semibold">{block.text}</h4>
              </Match>
              <Match when={block.kind === "item"}>
                <p class="pl-4 before:mr-2 before:content-['•']">{block.text}</p>
              </Match>
            </Switch>
          )}
        </For>
      </div>
    </Card>
  );
}
