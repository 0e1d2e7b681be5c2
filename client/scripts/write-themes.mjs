// Writes public/themes/<id>-light.css, <id>-dark.css and registry.json from
// assets-src/themes.mjs. Run after changing a palette; outputs are committed.
import { writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { THEME_PROPERTIES, themes } from "../assets-src/themes.mjs";

const outDir = resolve(dirname(fileURLToPath(import.meta.url)), "..", "public", "themes");

function css(selector, palette, theme, mode) {
  const missing = THEME_PROPERTIES.filter((p) => !(p in palette));
  const extra = Object.keys(palette).filter((p) => !THEME_PROPERTIES.includes(p));
  if (missing.length || extra.length) throw new Error(`${theme.id}-${mode}: missing ${missing} extra ${extra}`);
  const lines = THEME_PROPERTIES.map((p) => `  --${p}: ${palette[p]};`).join("\n");
  return `/* ${theme.label} (${mode}) */\n${selector} {\n${lines}\n}\n`;
}

const entries = themes.map((t) => {
  writeFileSync(join(outDir, `${t.id}-light.css`), css(":root", t.light, t, "light"));
  writeFileSync(join(outDir, `${t.id}-dark.css`), css(".dark", t.dark, t, "dark"));
  return {
    id: t.id,
    name: t.name,
    label: t.label,
    description: t.description,
    author: "TPV El Velmor",
    version: "1.0.0",
    source: "local",
    category: "built-in",
    default: Boolean(t.default),
    modes: { light: `/themes/${t.id}-light.css`, dark: `/themes/${t.id}-dark.css` },
    fonts: t.fonts,
    preview: { primary: t.light.primary, background: t.dark.background, accent: t.light.accent },
    config: { radius: t.radius },
  };
});
const registry = { version: "1.0.0", lastUpdated: "2026-01-15", themes: entries };
writeFileSync(join(outDir, "registry.json"), JSON.stringify(registry, null, 2) + "\n");
console.log(`wrote ${entries.length} themes`);
