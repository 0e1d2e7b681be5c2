// Ships the monospaced face. The "Cascadia Code Nerd Font" file cannot be
// fetched on the build machines, so an open monospaced font from Debian
// (DejaVu Sans Mono, fonts-dejavu-core; Noto Mono as second choice) is copied
// into public/fonts under the name the style sheet declares. Without either,
// the build goes on and the style sheet's fallback stack is used.
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const CANDIDATES = [
  "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
  "/usr/share/fonts/truetype/noto/NotoMono-Regular.ttf",
  "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
];
const target = join(resolve(dirname(fileURLToPath(import.meta.url)), ".."), "public", "fonts", "CascadiaCodeNF-Regular.ttf");
const source = CANDIDATES.find((path) => existsSync(path));
if (source) {
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(source, target);
  console.log(`[fonts] ${source} -> public/fonts/CascadiaCodeNF-Regular.ttf`);
} else {
  console.warn("[fonts] No monospaced font found (install fonts-dejavu-core); using the fallback stack.");
}
