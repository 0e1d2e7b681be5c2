/** Scoped logging for the point-of-sale screens. */
export interface PosLogger {
  debug(message: string, data?: unknown): void;
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

export function posLogger(scope: string): PosLogger {
  const write = (fn: (...args: unknown[]) => void, message: string, data?: unknown) =>
    data === undefined ? fn(`[${scope}] ${message}`) : fn(`[${scope}] ${message}`, data);
  return {
    debug: (m, d) => write(console.debug, m, d),
    info: (m, d) => write(console.info, m, d),
    warn: (m, d) => write(console.warn, m, d),
    error: (m, d) => write(console.error, m, d),
  };
}
