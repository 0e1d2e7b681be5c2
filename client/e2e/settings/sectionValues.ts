/** The settings sections in the order of the screen's column. */
export const SETTINGS_SECTION_VALUES = [
  "general",
  "appearance",
  "users",
  "printing",
  "pos",
  "verifactu",
  "audit",
  "security",
  "notifications",
  "about",
] as const;
