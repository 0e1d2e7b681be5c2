// The house mark (a cocktail glass whose bowl is the V of Velmor), the app
// icons built from it, and the two staff avatars.
import { amber, stone } from "./palette.mjs";

/** The glass drawn in a 256-unit box centred on (128,128). */
function glassMark() {
  return `
  <g stroke-linecap="round" stroke-linejoin="round">
    <path d="M70 70 L128 150 L186 70 Z" fill="url(#liquor)" opacity="0.95"/>
    <path d="M62 62 L128 154 L194 62" fill="none" stroke="url(#rim)" stroke-width="12"/>
    <path d="M62 62 L194 62" fill="none" stroke="url(#rim)" stroke-width="7"/>
    <path d="M128 154 L128 196" stroke="url(#rim)" stroke-width="9"/>
    <path d="M98 202 Q128 190 158 202" fill="none" stroke="url(#rim)" stroke-width="9"/>
    <path d="M160 44 L140 104" stroke="${stone[200]}" stroke-width="4"/>
    <circle cx="142" cy="98" r="11" fill="#7c9a3a" stroke="${stone[950]}" stroke-width="2"/>
    <circle cx="145" cy="95" r="3.5" fill="#b23a2a"/>
    <path d="M84 76 L104 104" stroke="${amber[100]}" stroke-width="4" opacity="0.55"/>
  </g>`;
}

const gradients = `
  <linearGradient id="rim" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="${amber[200]}"/>
    <stop offset="0.55" stop-color="${amber[400]}"/>
    <stop offset="1" stop-color="${amber[600]}"/>
  </linearGradient>
  <linearGradient id="liquor" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${amber[400]}"/>
    <stop offset="1" stop-color="${amber[800]}"/>
  </linearGradient>
  <radialGradient id="badge" cx="0.5" cy="0.38" r="0.7">
    <stop offset="0" stop-color="${stone[700]}"/>
    <stop offset="0.6" stop-color="${stone[900]}"/>
    <stop offset="1" stop-color="${stone[950]}"/>
  </radialGradient>
  <radialGradient id="glow" cx="0.5" cy="0.45" r="0.5">
    <stop offset="0" stop-color="${amber[500]}" stop-opacity="0.35"/>
    <stop offset="1" stop-color="${amber[500]}" stop-opacity="0"/>
  </radialGradient>`;

/** Round badge with the glass: sidebar, splash, about panel, favicon. */
export function logoSvg() {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" width="256" height="256">
  <defs>${gradients}</defs>
  <circle cx="128" cy="128" r="122" fill="url(#badge)"/>
  <circle cx="128" cy="128" r="122" fill="none" stroke="url(#rim)" stroke-width="6"/>
  <circle cx="128" cy="128" r="108" fill="none" stroke="${amber[400]}" stroke-width="1.5" stroke-dasharray="2 6" opacity="0.55"/>
  <circle cx="128" cy="118" r="80" fill="url(#glow)"/>
  <g transform="translate(128 132) scale(0.78) translate(-128 -128)">${glassMark()}</g>
  <path d="M196 70 l4 10 l10 4 l-10 4 l-4 10 l-4 -10 l-10 -4 l10 -4 z" fill="${amber[200]}"/>
</svg>`;
}

/** Full-bleed square icon; the glass stays inside the maskable safe circle. */
export function iconSvg() {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <defs>${gradients}</defs>
  <rect width="512" height="512" fill="url(#badge)"/>
  <circle cx="256" cy="250" r="190" fill="url(#glow)"/>
  <circle cx="256" cy="256" r="176" fill="none" stroke="url(#rim)" stroke-width="8" opacity="0.9"/>
  <g transform="translate(256 262) scale(1.3) translate(-128 -128)">${glassMark()}</g>
  <path d="M350 150 l6 15 l15 6 l-15 6 l-6 15 l-6 -15 l-15 -6 l15 -6 z" fill="${amber[200]}"/>
</svg>`;
}

/** Ramiro: bearded barman with a dark apron. */
export function avatarRamiroSvg() {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">
  <defs>
    <radialGradient id="bg" cx="0.5" cy="0.35" r="0.75">
      <stop offset="0" stop-color="${amber[600]}"/>
      <stop offset="1" stop-color="${amber[900]}"/>
    </radialGradient>
    <clipPath id="c"><circle cx="64" cy="64" r="64"/></clipPath>
  </defs>
  <g clip-path="url(#c)">
    <rect width="128" height="128" fill="url(#bg)"/>
    <path d="M14 128 C18 98 38 88 64 88 C90 88 110 98 114 128 Z" fill="${stone[100]}"/>
    <path d="M40 128 L46 96 L64 108 L82 96 L88 128 Z" fill="${stone[800]}"/>
    <path d="M56 96 L64 106 L72 96 L64 92 Z" fill="${amber[700]}"/>
    <rect x="56" y="74" width="16" height="18" rx="6" fill="#d9a27a"/>
    <ellipse cx="64" cy="56" rx="24" ry="27" fill="#e3b08a"/>
    <path d="M40 58 C40 86 52 92 64 92 C76 92 88 86 88 58 C84 70 78 74 64 74 C50 74 44 70 40 58 Z" fill="${stone[800]}"/>
    <path d="M54 72 Q64 66 74 72 Q64 76 54 72 Z" fill="${stone[900]}"/>
    <path d="M40 52 C38 30 52 24 64 24 C80 24 92 32 88 52 C84 42 76 38 64 38 C52 38 46 42 40 52 Z" fill="${stone[900]}"/>
    <circle cx="55" cy="56" r="2.6" fill="${stone[900]}"/>
    <circle cx="73" cy="56" r="2.6" fill="${stone[900]}"/>
    <path d="M50 49 Q55 46 60 49 M68 49 Q73 46 78 49" stroke="${stone[900]}" stroke-width="2.4" fill="none" stroke-linecap="round"/>
    <ellipse cx="40" cy="58" rx="3.5" ry="6" fill="#d9a27a"/>
    <ellipse cx="88" cy="58" rx="3.5" ry="6" fill="#d9a27a"/>
  </g>
  <circle cx="64" cy="64" r="62" fill="none" stroke="${amber[300]}" stroke-width="3"/>
</svg>`;
}

/** Celia: long wavy hair, amber top, stone backdrop. */
export function avatarCeliaSvg() {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 128" width="128" height="128">
  <defs>
    <radialGradient id="bg" cx="0.5" cy="0.35" r="0.75">
      <stop offset="0" stop-color="${stone[600]}"/>
      <stop offset="1" stop-color="${stone[900]}"/>
    </radialGradient>
    <clipPath id="c"><circle cx="64" cy="64" r="64"/></clipPath>
  </defs>
  <g clip-path="url(#c)">
    <rect width="128" height="128" fill="url(#bg)"/>
    <path d="M30 60 C26 28 46 18 64 18 C84 18 104 28 98 62 C100 80 104 96 96 110 L32 110 C24 96 28 80 30 60 Z" fill="#5a2e17"/>
    <path d="M16 128 C20 100 40 90 64 90 C88 90 108 100 112 128 Z" fill="${amber[500]}"/>
    <path d="M50 92 Q64 104 78 92 L76 90 Q64 98 52 90 Z" fill="${amber[700]}"/>
    <rect x="56" y="74" width="16" height="18" rx="6" fill="#c98f6a"/>
    <ellipse cx="64" cy="56" rx="22" ry="26" fill="#dca07c"/>
    <path d="M42 52 C42 32 54 28 66 28 C80 28 88 38 86 52 C78 44 66 40 56 40 C50 44 46 48 42 52 Z" fill="#5a2e17"/>
    <circle cx="56" cy="57" r="2.5" fill="${stone[900]}"/>
    <circle cx="72" cy="57" r="2.5" fill="${stone[900]}"/>
    <path d="M51 51 Q56 48 60 51 M68 51 Q72 48 77 51" stroke="#3b1d0e" stroke-width="2" fill="none" stroke-linecap="round"/>
    <path d="M57 70 Q64 75 71 70" stroke="#9c3b33" stroke-width="3" fill="none" stroke-linecap="round"/>
    <circle cx="50" cy="65" r="4" fill="#e8806a" opacity="0.35"/>
    <circle cx="78" cy="65" r="4" fill="#e8806a" opacity="0.35"/>
    <circle cx="42" cy="66" r="2.4" fill="${amber[300]}"/>
    <circle cx="86" cy="66" r="2.4" fill="${amber[300]}"/>
  </g>
  <circle cx="64" cy="64" r="62" fill="none" stroke="${amber[300]}" stroke-width="3"/>
</svg>`;
}
