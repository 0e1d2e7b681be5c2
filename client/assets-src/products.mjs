// Product pictures: one stylised drink or dish on the bar counter, under a
// warm lamp. Every picture shares the frame so the product grid looks even.
import { amber, stone, cream, coffee } from "./palette.mjs";

function frame(id, body, { glow = amber[500] } = {}) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <defs>
    <radialGradient id="${id}-bg" cx="0.5" cy="0.3" r="0.85">
      <stop offset="0" stop-color="${stone[700]}"/>
      <stop offset="0.55" stop-color="${stone[900]}"/>
      <stop offset="1" stop-color="${stone[950]}"/>
    </radialGradient>
    <radialGradient id="${id}-lamp" cx="0.5" cy="0.42" r="0.45">
      <stop offset="0" stop-color="${glow}" stop-opacity="0.42"/>
      <stop offset="1" stop-color="${glow}" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="${id}-wood" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${amber[800]}"/>
      <stop offset="0.12" stop-color="#5b3411"/>
      <stop offset="1" stop-color="#2a1707"/>
    </linearGradient>
    <linearGradient id="${id}-glass" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.20"/>
      <stop offset="0.25" stop-color="#ffffff" stop-opacity="0.05"/>
      <stop offset="0.8" stop-color="#ffffff" stop-opacity="0.03"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0.22"/>
    </linearGradient>
  </defs>
  <rect width="512" height="512" fill="url(#${id}-bg)"/>
  <circle cx="256" cy="215" r="230" fill="url(#${id}-lamp)"/>
  <rect y="392" width="512" height="120" fill="url(#${id}-wood)"/>
  <rect y="392" width="512" height="4" fill="${amber[600]}" opacity="0.7"/>
  <ellipse cx="256" cy="404" rx="150" ry="14" fill="#000" opacity="0.45"/>
  ${body(id)}
</svg>`;
}

const bubbles = (xs, y0, y1) =>
  xs.map((x, i) => `<circle cx="${x}" cy="${y0 + ((i * 37) % (y1 - y0))}" r="${2 + (i % 3)}" fill="#fff" opacity="0.45"/>`).join("");

/** Pint glass of lager with a head of foam; `extra` draws on top (lemon...). */
function beerGlass(id, { tint = amber[400], deep = amber[700], extra = "" } = {}) {
  return `
  <defs><linearGradient id="${id}-beer" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${tint}"/><stop offset="1" stop-color="${deep}"/></linearGradient></defs>
  <path d="M176 140 L336 140 L318 398 Q256 410 194 398 Z" fill="url(#${id}-beer)"/>
  ${bubbles([206, 226, 248, 270, 292, 306, 236, 284], 190, 380)}
  <path d="M168 116 Q176 92 206 100 Q224 78 256 92 Q290 76 308 100 Q340 94 344 120 Q350 150 336 150 L176 150 Q160 148 168 116 Z" fill="${cream}"/>
  <path d="M176 150 L336 150" stroke="${amber[100]}" stroke-width="4"/>
  <path d="M170 120 L194 400 Q256 414 318 400 L342 120" fill="url(#${id}-glass)" stroke="#fff" stroke-opacity="0.35" stroke-width="4"/>
  <path d="M196 170 L210 370" stroke="#fff" stroke-opacity="0.35" stroke-width="8" stroke-linecap="round"/>
  ${extra}`;
}

function lemonSlice(cx, cy, r, rot = 0) {
  const segs = [0, 60, 120, 180, 240, 300]
    .map((a) => `<path d="M0 0 L${(r - 12) * Math.cos((a * Math.PI) / 180)} ${(r - 12) * Math.sin((a * Math.PI) / 180)}" stroke="#fff7c2" stroke-width="3"/>`)
    .join("");
  return `<g transform="translate(${cx} ${cy}) rotate(${rot})">
    <circle r="${r}" fill="#e9d33b"/><circle r="${r - 6}" fill="#fbf08a"/>${segs}</g>`;
}

/** Long-neck bottle with a label. */
function bottle(id, { glass, label, labelText, cap = amber[300], ring = amber[300] }) {
  return `
  <defs><linearGradient id="${id}-btl" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="${glass}" stop-opacity="0.85"/>
    <stop offset="0.35" stop-color="${glass}"/>
    <stop offset="1" stop-color="#000" stop-opacity="0.75"/></linearGradient></defs>
  <path d="M236 70 H276 V150 Q276 176 300 200 Q320 222 320 260 V390 Q320 402 306 402 H206 Q192 402 192 390 V260 Q192 222 212 200 Q236 176 236 150 Z" fill="url(#${id}-btl)"/>
  <rect x="232" y="58" width="48" height="22" rx="5" fill="${cap}"/>
  <path d="M236 66 H276" stroke="#000" stroke-opacity="0.25" stroke-width="3"/>
  <rect x="192" y="268" width="128" height="86" fill="${label}"/>
  <rect x="192" y="268" width="128" height="86" fill="none" stroke="${ring}" stroke-width="3"/>
  <rect x="238" y="146" width="36" height="30" rx="4" fill="${label}"/>
  <text x="256" y="320" text-anchor="middle" font-family="DejaVu Serif, Georgia, serif" font-weight="bold" font-size="${labelText.length > 5 ? 19 : 26}" fill="${ring}">${labelText}</text>
  <path d="M206 228 Q202 300 210 380" stroke="#fff" stroke-opacity="0.35" stroke-width="9" fill="none" stroke-linecap="round"/>`;
}

/** Cup and saucer seen slightly from above. */
function cup({ big = true, steam = true } = {}) {
  const w = big ? 110 : 84;
  const top = big ? 220 : 262;
  return `
  <ellipse cx="256" cy="392" rx="${w + 62}" ry="24" fill="${stone[200]}"/>
  <ellipse cx="256" cy="386" rx="${w + 40}" ry="14" fill="${stone[100]}"/>
  <path d="M${256 - w} ${top} Q${256 - w} 380 256 384 Q${256 + w} 380 ${256 + w} ${top} Z" fill="${cream}"/>
  <path d="M${256 + w - 6} ${top + 36} q54 -6 48 40 q-6 38 -60 40" fill="none" stroke="${cream}" stroke-width="16"/>
  <ellipse cx="256" cy="${top}" rx="${w}" ry="${big ? 30 : 24}" fill="${stone[200]}"/>
  <ellipse cx="256" cy="${top + 4}" rx="${w - 10}" ry="${big ? 22 : 17}" fill="${coffee.dark}"/>
  <ellipse cx="256" cy="${top + 4}" rx="${w - 22}" ry="${big ? 15 : 11}" fill="${big ? "#d7b38a" : coffee.crema}"/>
  ${big ? `<path d="M236 ${top + 4} q20 -12 40 0 q-20 10 -40 0" fill="${cream}" opacity="0.8"/>` : ""}
  <path d="M${256 - w + 14} ${top + 40} Q${256 - w + 20} 340 ${256 - w + 50} 368" stroke="#fff" stroke-opacity="0.6" stroke-width="8" fill="none" stroke-linecap="round"/>
  ${
    steam
      ? `<g fill="none" stroke="${amber[200]}" stroke-opacity="0.55" stroke-width="7" stroke-linecap="round">
    <path d="M226 ${top - 40} q-16 -30 0 -60 q16 -30 0 -60"/>
    <path d="M262 ${top - 50} q-16 -30 0 -60 q16 -30 0 -60"/>
    <path d="M298 ${top - 40} q-16 -30 0 -60 q16 -30 0 -60"/></g>`
      : ""
  }`;
}

function iceCube(x, y, s, rot) {
  return `<g transform="translate(${x} ${y}) rotate(${rot})">
    <rect x="${-s / 2}" y="${-s / 2}" width="${s}" height="${s}" rx="8" fill="#e8f4fb" fill-opacity="0.55" stroke="#fff" stroke-opacity="0.8" stroke-width="3"/>
    <path d="M${-s / 2 + 8} ${-s / 2 + 10} L${-s / 2 + 20} ${-s / 2 + 8}" stroke="#fff" stroke-width="4" stroke-linecap="round"/></g>`;
}

/** Tumbler with ice over a drink of colour `drink`. */
function icedGlass(id, { drink, deep, extra = "", x = 256, w = 96 }) {
  return `
  <defs><linearGradient id="${id}-drink" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${drink}"/><stop offset="1" stop-color="${deep}"/></linearGradient></defs>
  <path d="M${x - w} 170 L${x + w} 170 L${x + w - 14} 396 Q${x} 404 ${x - w + 14} 396 Z" fill="url(#${id}-drink)" opacity="0.95"/>
  ${iceCube(x - 40, 196, 58, -12)}${iceCube(x + 34, 204, 56, 14)}${iceCube(x - 6, 250, 54, 30)}${iceCube(x + 44, 300, 48, -8)}
  <path d="M${x - w - 8} 130 L${x - w + 10} 398 Q${x} 408 ${x + w - 10} 398 L${x + w + 8} 130" fill="url(#${id}-glass)" stroke="#fff" stroke-opacity="0.4" stroke-width="4"/>
  <path d="M${x - w + 14} 160 L${x - w + 26} 370" stroke="#fff" stroke-opacity="0.35" stroke-width="8" stroke-linecap="round"/>
  ${extra}`;
}

export const productPictures = {
  // Caña de cerveza.
  "img.png": frame("p0", (id) => beerGlass(id)),
  // Caña con limón / botellín sin alcohol: a paler beer with lemon.
  "img_1.png": frame("p1", (id) =>
    beerGlass(id, { tint: amber[200], deep: amber[500], extra: lemonSlice(330, 132, 44, -20) }),
  ),
  // The house coffee: café con leche in a large cup.
  "img_2.png": frame("p2", () => cup({ big: true })),
  // Amber beer bottle.
  "img_3.png": frame("p3", (id) =>
    bottle(id, { glass: "#6b3a12", label: stone[900], labelText: "VLM", cap: amber[400], ring: amber[300] }),
  ),
  // Snack tube with crisps.
  "img_4.png": frame(
    "p4",
    () => `
  <rect x="190" y="110" width="132" height="290" rx="14" fill="#3f7d3a"/>
  <rect x="190" y="110" width="132" height="290" rx="14" fill="none" stroke="#1f3d1c" stroke-width="4"/>
  <ellipse cx="256" cy="110" rx="66" ry="16" fill="${stone[200]}"/>
  <ellipse cx="256" cy="110" rx="56" ry="11" fill="${stone[400]}"/>
  <rect x="190" y="180" width="132" height="120" fill="#2f5f2b"/>
  <ellipse cx="256" cy="240" rx="44" ry="30" fill="${amber[300]}"/>
  <ellipse cx="256" cy="240" rx="44" ry="30" fill="none" stroke="${amber[600]}" stroke-width="4"/>
  <text x="256" y="352" text-anchor="middle" font-family="DejaVu Sans, Arial, sans-serif" font-weight="bold" font-size="24" fill="${cream}">SNACK</text>
  <path d="M204 130 V384" stroke="#fff" stroke-opacity="0.25" stroke-width="10" stroke-linecap="round"/>
  <g fill="${amber[300]}" stroke="${amber[600]}" stroke-width="3">
    <ellipse cx="120" cy="380" rx="40" ry="18" transform="rotate(-12 120 380)"/>
    <ellipse cx="388" cy="382" rx="38" ry="17" transform="rotate(10 388 382)"/>
    <ellipse cx="370" cy="356" rx="34" ry="15" transform="rotate(-20 370 356)"/>
  </g>`,
  ),
  // Café solo: a small espresso cup with crema.
  "caf__solo.jpg": frame("p5", () => cup({ big: false })),
  // Café con hielo: espresso beside a glass of ice.
  "cafehielo.png": frame("p6", (id) =>
    icedGlass(id, { drink: coffee.mid, deep: coffee.dark, x: 286, w: 84 }) +
    `<g transform="translate(-120 50) scale(0.62) translate(130 100)">${cup({ big: false, steam: true })}</g>`,
  ),
  // Té con hielo, tall glass with lemon.
  "tehielos1.jpeg": frame("p7", (id) =>
    icedGlass(id, { drink: "#c77d1f", deep: "#6e3a0c", extra: lemonSlice(346, 146, 40, 15) }),
  ),
  // Té con hielo, variant with mint.
  "tehielos2.webp": frame("p8", (id) =>
    icedGlass(id, {
      drink: "#d9962c",
      deep: "#7a4410",
      extra: `<g fill="#4c8a3a"><path d="M250 120 q-40 -30 -20 -70 q36 24 20 70z"/><path d="M262 122 q30 -40 70 -30 q-20 40 -70 30z"/></g>`,
    }),
  ),
  // Green-bottle beer.
  "cerveza.alhambraverde.png": frame("p9", (id) =>
    bottle(id, { glass: "#1e5a2c", label: "#f1e4c0", labelText: "CERVEZA", cap: amber[400], ring: "#1e5a2c" }),
  ),
  // Beer bottle with a red label.
  "alharoja.png": frame("p10", (id) =>
    bottle(id, { glass: "#5a2f10", label: "#9b1c1c", labelText: "ROJA", cap: amber[300], ring: amber[200] }),
  ),
  // Iced tea can.
  "Nestea_logo.svg.png": frame("p11", () => `
  <rect x="184" y="120" width="144" height="276" rx="18" fill="${amber[400]}"/>
  <rect x="184" y="120" width="144" height="276" rx="18" fill="none" stroke="${amber[700]}" stroke-width="4"/>
  <ellipse cx="256" cy="122" rx="72" ry="14" fill="${stone[200]}"/>
  <ellipse cx="256" cy="122" rx="60" ry="9" fill="${stone[400]}"/>
  <rect x="184" y="196" width="144" height="110" fill="#7a3f0c"/>
  <text x="256" y="250" text-anchor="middle" font-family="DejaVu Serif, Georgia, serif" font-style="italic" font-weight="bold" font-size="40" fill="${amber[200]}">Té</text>
  <text x="256" y="286" text-anchor="middle" font-family="DejaVu Sans, Arial, sans-serif" font-size="18" letter-spacing="4" fill="${cream}">LIMÓN</text>
  ${lemonSlice(256, 346, 26)}
  <path d="M200 140 V380" stroke="#fff" stroke-opacity="0.3" stroke-width="10" stroke-linecap="round"/>`),
  // Generic tapa: a wedge of tortilla and olives.
  "descarga (1).jpeg": frame("p12", () => `
  <ellipse cx="256" cy="372" rx="200" ry="40" fill="${stone[200]}"/>
  <ellipse cx="256" cy="366" rx="176" ry="30" fill="${stone[100]}"/>
  <path d="M150 350 L250 250 L350 330 Q300 372 150 350 Z" fill="#e8b64c"/>
  <path d="M250 250 L350 330 L350 352 L150 372 L150 350 Z" fill="#f2cf6b"/>
  <path d="M150 350 L350 330" stroke="#b7791f" stroke-width="4"/>
  <g fill="#caa24a" opacity="0.8"><circle cx="220" cy="358" r="6"/><circle cx="290" cy="350" r="5"/><circle cx="250" cy="362" r="4"/></g>
  <path d="M250 250 L256 180" stroke="${amber[100]}" stroke-width="5"/>
  <g fill="#556b2f" stroke="#2f3d16" stroke-width="3">
    <ellipse cx="380" cy="352" rx="18" ry="14"/><ellipse cx="404" cy="362" rx="18" ry="14"/><ellipse cx="120" cy="360" rx="18" ry="14"/>
  </g>
  <g fill="#b23a2a"><circle cx="380" cy="350" r="5"/><circle cx="404" cy="360" r="5"/><circle cx="120" cy="358" r="5"/></g>`),
};

/** Cola served as an SVG itself (the stock table names an .svg file). */
export const colaSvg = frame("cola", (id) => `
  <defs><linearGradient id="${id}-can" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#7f1010"/><stop offset="0.35" stop-color="#d42020"/><stop offset="1" stop-color="#5c0a0a"/></linearGradient></defs>
  <rect x="184" y="120" width="144" height="276" rx="18" fill="url(#${id}-can)"/>
  <ellipse cx="256" cy="122" rx="72" ry="14" fill="${stone[200]}"/>
  <ellipse cx="256" cy="122" rx="60" ry="9" fill="${stone[400]}"/>
  <path d="M184 300 Q256 250 328 300" fill="none" stroke="${cream}" stroke-width="8"/>
  <text x="256" y="236" text-anchor="middle" font-family="DejaVu Serif, Georgia, serif" font-style="italic" font-weight="bold" font-size="46" fill="${cream}">Cola</text>
  <path d="M200 140 V380" stroke="#fff" stroke-opacity="0.3" stroke-width="10" stroke-linecap="round"/>
  ${iceCube(380, 368, 44, 16)}${iceCube(128, 372, 40, -10)}`);
