// Draws the client's pictures from the SVG sources in assets-src/ and writes
// them to public/. Raster files are rendered by the system Chromium (the same
// one the browser tests use), so no image tool is needed. Run after changing
// a source: `node scripts/render-assets.mjs`; the outputs are committed.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { logoSvg, iconSvg, avatarRamiroSvg, avatarCeliaSvg } from "../assets-src/brand.mjs";
import { productPictures, colaSvg } from "../assets-src/products.mjs";
import { wallpaperSvg } from "../assets-src/scenes.mjs";

const publicDir = resolve(dirname(fileURLToPath(import.meta.url)), "..", "public");

const MIME = { png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", webp: "image/webp" };

function writeText(rel, text) {
  const path = join(publicDir, rel);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text.trim() + "\n");
}

async function rasterise(page, svg, width, height, mime) {
  return page.evaluate(
    async ({ svg, width, height, mime }) => {
      const img = new Image();
      img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0, width, height);
      return canvas.toDataURL(mime, 0.9).split(",")[1];
    },
    { svg, width, height, mime },
  );
}

async function main() {
  const vectors = {
    "logo.svg": logoSvg(),
    "zizuz.svg": avatarRamiroSvg(),
    "rode.svg": avatarCeliaSvg(),
    "productos/coca-cola-logo.svg": colaSvg,
  };
  for (const [rel, svg] of Object.entries(vectors)) writeText(rel, svg);

  const rasters = [
    ...[128, 192, 256, 512].map((s) => [`icon-${s}x${s}.png`, iconSvg(), s, s]),
    ["wallpaper.jpeg", wallpaperSvg(), 1920, 1080],
    ...Object.entries(productPictures).map(([name, svg]) => [`productos/${name}`, svg, 512, 512]),
  ];
  const browser = await chromium.launch({
    executablePath: process.env.TPV_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking"],
  });
  try {
    const page = await browser.newPage();
    await page.setContent("<!doctype html><body></body>");
    for (const [rel, svg, w, h] of rasters) {
      const ext = rel.split(".").pop().toLowerCase();
      const data = await rasterise(page, svg, w, h, MIME[ext]);
      const path = join(publicDir, rel);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, Buffer.from(data, "base64"));
      console.log(`wrote ${rel} (${w}x${h})`);
    }
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
