/** "Acerca de": the about and update card. */
import { AboutPanel } from "../../core/shell/AboutPanel";

export function AboutSection() {
  return (
    <div class="space-y-4">
      <h2 class="text-xl font-semibold">Acerca de TPV El Velmor</h2>
      <AboutPanel />
    </div>
  );
}
