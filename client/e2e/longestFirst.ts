/**
 * The order the browser suites start in: longest first, so the stage does not
 * end with one long file running alone while the other workers sit idle.
 * A file's length is what the last run on this machine took (Vitest's cache),
 * else its figure below (seconds, two files at once on the two-core machine),
 * else a guess from its size, but never less than a minute and a half: a clean
 * clone has no cache, a new suite no figure, and a suite that walks every
 * screen is longer than its size says (one short file started last costs
 * little; one long file started last ends the stage alone).
 */
import { statSync } from "node:fs";
import { relative } from "node:path";
import { BaseSequencer, type TestSpecification } from "vitest/node";

const MEASURED_SECONDS: Record<string, number> = {
  "e2e/multi/tablets.e2e.ts": 127,
  "e2e/multi/fiscalTerminals.e2e.ts": 116,
  "e2e/manager/manager.e2e.ts": 82,
  "e2e/settings/settings.e2e.ts": 70,
  "e2e/pos/till.e2e.ts": 70,
  "e2e/shell/staffAccess.e2e.ts": 62,
  "e2e/pos/sale.e2e.ts": 59,
  "e2e/fiscal/invoices.e2e.ts": 57,
  "e2e/quick/quickPaths.e2e.ts": 42,
  "e2e/settings/staff.e2e.ts": 41,
  "e2e/fiscal/deferredInvoices.e2e.ts": 39,
  "e2e/shell/layout.e2e.ts": 31,
  "e2e/printing/printing.e2e.ts": 32,
  "e2e/shell/login.e2e.ts": 30,
  "e2e/language/spanish.e2e.ts": 29,
  "e2e/fiscal/fiscalSettings.e2e.ts": 27,
  "e2e/fiscal/fullInvoices.e2e.ts": 25,
  "e2e/settings/drawer.e2e.ts": 24,
  "e2e/customers/customers.e2e.ts": 21,
  "e2e/shell/tools.e2e.ts": 16,
  "e2e/fiscal/fiscalApi.e2e.ts": 14,
  "e2e/settings/debug.e2e.ts": 10,
  "e2e/settings/gallery.e2e.ts": 5,
  "e2e/app.e2e.ts": 3,
};

/** Seconds per byte of suite, from the files above (their time over their size). */
const SECONDS_PER_BYTE = 1 / 220;
/** What a file without a figure counts at least: between the two longest above and the rest. */
const UNMEASURED_AT_LEAST = 90;

function expectedSeconds(spec: TestSpecification, root: string, cachedMs: number | undefined): number {
  if (cachedMs !== undefined) return cachedMs / 1000;
  const file = relative(root, spec.moduleId).split("\\").join("/");
  const measured = MEASURED_SECONDS[file];
  if (measured !== undefined) return measured;
  try {
    return Math.max(UNMEASURED_AT_LEAST, statSync(spec.moduleId).size * SECONDS_PER_BYTE);
  } catch {
    return UNMEASURED_AT_LEAST;
  }
}

export class LongestFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const root = this.ctx.config.root;
    const seconds = new Map<TestSpecification, number>();
    for (const spec of files) {
      const key = `${spec.project.name}:${relative(root, spec.moduleId)}`;
      const cached = this.ctx.cache.getFileTestResults(key);
      seconds.set(spec, expectedSeconds(spec, root, cached && !cached.failed ? cached.duration : undefined));
    }
    return [...files].sort(
      (a, b) =>
        a.project.config.sequence.groupOrder - b.project.config.sequence.groupOrder ||
        (a.project.name === b.project.name ? 0 : a.project.name < b.project.name ? -1 : 1) ||
        seconds.get(b)! - seconds.get(a)!,
    );
  }
}
