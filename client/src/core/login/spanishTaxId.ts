/** Spanish company tax number (CIF): letter, seven digits, control character. */
const CONTROL_LETTERS = "JABCDEFGHI";
// Kinds of organisation whose control is always a letter / always a digit.
const LETTER_CONTROL = "KPQRSNW";
const DIGIT_CONTROL = "ABEH";

export function cifControlDigit(sevenDigits: string): number {
  let sum = 0;
  for (let i = 0; i < 7; i++) {
    const d = Number(sevenDigits[i]);
    if (i % 2 === 0) {
      const doubled = d * 2;
      sum += Math.floor(doubled / 10) + (doubled % 10);
    } else {
      sum += d;
    }
  }
  return (10 - (sum % 10)) % 10;
}

export function isValidCif(cif: string): boolean {
  const m = /^([ABCDEFGHJKLMNPQRSUVW])(\d{7})([0-9A-J])$/.exec(cif.toUpperCase());
  if (!m) return false;
  const [, kind, digits, control] = m as unknown as [string, string, string, string];
  const digit = cifControlDigit(digits);
  const asDigit = String(digit);
  const asLetter = CONTROL_LETTERS[digit];
  if (DIGIT_CONTROL.includes(kind)) return control === asDigit;
  if (LETTER_CONTROL.includes(kind)) return control === asLetter;
  return control === asDigit || control === asLetter;
}
