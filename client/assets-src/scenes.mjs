// Large pictures: the login wallpaper (the bar at night, blurred as if seen
// from the counter) and the manifest's wide screenshot.
import { amber, stone } from "./palette.mjs";

function seeded(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

export function wallpaperSvg() {
  const rnd = seeded(42);
  const bokeh = Array.from({ length: 46 }, () => {
    const x = Math.round(rnd() * 1920);
    const y = Math.round(120 + rnd() * 520);
    const r = Math.round(18 + rnd() * 60);
    const o = (0.12 + rnd() * 0.3).toFixed(2);
    const c = rnd() > 0.25 ? amber[400] : amber[200];
    return `<circle cx="${x}" cy="${y}" r="${r}" fill="${c}" opacity="${o}"/>`;
  }).join("");
  const bottles = Array.from({ length: 34 }, (_, i) => {
    const x = 120 + i * 50 + Math.round(rnd() * 10);
    const h = 90 + Math.round(rnd() * 60);
    const base = i % 2 ? 520 : 360;
    const col = ["#5a2f10", "#1e4a28", "#6b1d1d", "#3d2a12", "#7a4b10"][i % 5];
    return `<path d="M${x} ${base} v-${h - 40} q0 -16 10 -24 v-16 h10 v16 q10 8 10 24 v${h - 40} z" fill="${col}" opacity="0.85"/>`;
  }).join("");
  const lamps = [360, 960, 1560]
    .map(
      (x) => `
    <path d="M${x} 0 V150" stroke="${stone[600]}" stroke-width="3"/>
    <path d="M${x - 70} 220 Q${x} 120 ${x + 70} 220 Z" fill="${stone[800]}"/>
    <ellipse cx="${x}" cy="222" rx="70" ry="10" fill="${amber[300]}"/>
    <circle cx="${x}" cy="250" r="300" fill="url(#lamp)"/>`,
    )
    .join("");
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1920 1080" width="1920" height="1080">
  <defs>
    <linearGradient id="wall" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${stone[950]}"/>
      <stop offset="0.5" stop-color="#2b1d12"/>
      <stop offset="1" stop-color="${stone[950]}"/>
    </linearGradient>
    <radialGradient id="lamp" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0" stop-color="${amber[400]}" stop-opacity="0.45"/>
      <stop offset="1" stop-color="${amber[400]}" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="counter" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="${amber[700]}"/>
      <stop offset="0.08" stop-color="#4a2a0d"/>
      <stop offset="1" stop-color="#140b04"/>
    </linearGradient>
    <filter id="soft" x="-10%" y="-10%" width="120%" height="120%"><feGaussianBlur stdDeviation="14"/></filter>
    <filter id="softer" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="5"/></filter>
  </defs>
  <rect width="1920" height="1080" fill="url(#wall)"/>
  <g filter="url(#softer)">
    <rect x="80" y="362" width="1760" height="10" fill="#3b2410"/>
    <rect x="80" y="522" width="1760" height="10" fill="#3b2410"/>
    ${bottles}
  </g>
  <g filter="url(#soft)">${bokeh}</g>
  ${lamps}
  <rect y="760" width="1920" height="320" fill="url(#counter)"/>
  <rect y="760" width="1920" height="6" fill="${amber[500]}" opacity="0.6"/>
  <g opacity="0.12" stroke="${amber[200]}" stroke-width="2">
    <path d="M0 820 Q960 800 1920 830"/><path d="M0 900 Q960 880 1920 910"/><path d="M0 990 Q960 975 1920 1000"/>
  </g>
</svg>`;
}
