// Types of scripts/year-fixture.mjs for the client's tests.
export interface FixtureLine {
  id: number;
  name: string;
  price: number;
  quantity: number;
  category: string;
}
export interface FixtureOrder {
  id: number;
  date: string;
  total: number;
  change: number;
  totalPaid: number;
  itemCount: number;
  tableNumber: number;
  paymentMethod: string;
  ticketPath: string;
  status: string;
  items: FixtureLine[];
}
export const STORE_FILE: string;
export const MENU: [number, string, number, string][];
export function yearOrders(options?: { orders?: number; days?: number; seed?: number; end?: string }): FixtureOrder[];
export function storeSchema(): string;
export function fixtureSql(orders: FixtureOrder[]): string;
export function writeFixture(dataDir: string, orders: FixtureOrder[], sqlite3?: string): string;
