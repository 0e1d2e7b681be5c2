/**
 * The server's data file read with the sqlite3 tool, for what no answer of
 * the server shows (a stored PIN hash) or to check the store itself. Waits
 * while the server holds its write lock.
 */
import { spawnSync } from "node:child_process";
import { join } from "node:path";

const sqlite3 = () => process.env.TPV_SQLITE3 ?? "sqlite3";
const dataFile = (dataDir: string) => join(dataDir, "tpv-velmor.db");

/** Rows of a query on the data file (sqlite3 -json). */
export function storeRows<T = Record<string, unknown>>(dataDir: string, sql: string): T[] {
  const run = spawnSync(sqlite3(), ["-json", "-cmd", ".timeout 5000", dataFile(dataDir), sql], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  const text = run.stdout.trim();
  return text ? (JSON.parse(text) as T[]) : [];
}

/** Runs statements that change the data file (only while the server is stopped). */
export function storeWrite(dataDir: string, sql: string): void {
  const run = spawnSync(sqlite3(), ["-cmd", ".timeout 5000", dataFile(dataDir), sql], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
}

/** PRAGMA integrity_check of the data file: "ok" when sound. */
export function storeIntegrity(dataDir: string): string {
  const run = spawnSync(sqlite3(), ["-cmd", ".timeout 5000", dataFile(dataDir), "PRAGMA integrity_check;"], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
  return run.stdout.trim();
}

/** The PIN column of one user as stored (a hash, or digits of an older installation). */
export function storedPin(dataDir: string, userId: number): string | undefined {
  return storeRows<{ pin: string }>(dataDir, `SELECT pin FROM users WHERE id = ${Number(userId)}`)[0]?.pin;
}
