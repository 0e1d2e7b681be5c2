/**
 * Talking to tpv-server as a member of staff, the way the suites set up and
 * read back what the pages did: a session started with a PIN, every request
 * sent with its X-TPV-Session header, and users made ready to log in.
 */

export type Role = "camarero" | "encargado" | "administrador";

/** A user as every answer of the server carries it (never a PIN). */
export interface PublicUser {
  id: number;
  name: string;
  profilePicture: string | null;
  pinnedProductIds: number[];
  role: Role;
  mustChangePin: boolean;
}

export interface Answer<T = unknown> {
  status: number;
  body: T;
}

/** A non-2xx answer, with what the server said. */
export class ApiError extends Error {
  constructor(
    readonly method: string,
    readonly path: string,
    readonly status: number,
    readonly body: unknown,
  ) {
    super(`${method} ${path} answered ${status}: ${JSON.stringify(body)}`);
  }

  get code(): string | undefined {
    return (this.body as { code?: string } | null)?.code;
  }
}

/** One request to the server; the answer whatever its status. */
export async function send<T = unknown>(
  origin: string,
  method: string,
  path: string,
  body?: unknown,
  headers: Record<string, string> = {},
): Promise<Answer<T>> {
  const response = await fetch(`${origin}${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { "content-type": "application/json" }), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed: unknown = text;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    // not JSON: kept as text for the error message
  }
  return { status: response.status, body: parsed as T };
}

/** One request; throws ApiError unless the server answered 2xx. */
export async function request<T = unknown>(
  origin: string,
  method: string,
  path: string,
  body?: unknown,
  headers: Record<string, string> = {},
): Promise<T> {
  const answer = await send<T>(origin, method, path, body, headers);
  if (answer.status < 200 || answer.status >= 300) throw new ApiError(method, path, answer.status, answer.body);
  return answer.body;
}

export interface StartedSession {
  session: string;
  user: PublicUser;
  expiresAt: number;
}

/** The server's API as one logged-in member of staff. */
export interface StaffApi {
  readonly user: PublicUser;
  readonly session: string;
  /** The headers a request of this member carries (session, and the device token on a tablet). */
  readonly headers: Record<string, string>;
  send<T = unknown>(method: string, path: string, body?: unknown, headers?: Record<string, string>): Promise<Answer<T>>;
  request<T = unknown>(method: string, path: string, body?: unknown, headers?: Record<string, string>): Promise<T>;
  /** POST /api/invoke/{command} with the arguments as body. */
  invoke<T = unknown>(command: string, args?: unknown): Promise<T>;
}

export function staffApi(origin: string, started: StartedSession, deviceHeaders: Record<string, string> = {}): StaffApi {
  const headers = { ...deviceHeaders, "X-TPV-Session": started.session };
  return {
    user: started.user,
    session: started.session,
    headers,
    send: (method, path, body, extra = {}) => send(origin, method, path, body, { ...headers, ...extra }),
    request: (method, path, body, extra = {}) => request(origin, method, path, body, { ...headers, ...extra }),
    invoke: (command, args = {}) => request(origin, "POST", `/api/invoke/${command}`, args, headers),
  };
}

/** The names and ids the login screen offers (public). */
export async function staffList(origin: string, headers: Record<string, string> = {}): Promise<Array<{ id: number; name: string }>> {
  return request(origin, "GET", "/api/staff", undefined, headers);
}

export async function startSession(origin: string, userId: number, pin: string, headers: Record<string, string> = {}): Promise<StartedSession> {
  return request<StartedSession>(origin, "POST", "/api/session", { userId, pin }, headers);
}

export async function signIn(origin: string, userId: number, pin: string, headers: Record<string, string> = {}): Promise<StaffApi> {
  return staffApi(origin, await startSession(origin, userId, pin, headers), headers);
}

/** Another 4-digit PIN, for going there and back. */
const otherPin = (pin: string) => String((Number(pin) + 1111) % 10000).padStart(4, "0");

/**
 * Logs the user in and changes their PIN to another one and back, as they
 * would themselves: an own change clears the forced "Cambie su PIN", so the
 * suites log in with the PIN they know. Returns the session that made the
 * changes (the one that stays open).
 */
export async function settlePin(origin: string, userId: number, pin: string, headers: Record<string, string> = {}): Promise<StaffApi> {
  const api = await signIn(origin, userId, pin, headers);
  const temporary = otherPin(pin);
  await api.request("POST", `/api/users/${userId}/pin`, { userId, current: pin, new: temporary });
  const user = await api.request<PublicUser>("POST", `/api/users/${userId}/pin`, { userId, current: temporary, new: pin });
  if (user.mustChangePin) throw new Error(`${user.name} still has to change the PIN after changing it`);
  return staffApi(origin, { session: api.session, user, expiresAt: 0 }, headers);
}

export interface NewMember {
  id: number;
  name: string;
  role: Role;
  pin: string;
  profilePicture?: string;
  pinnedProductIds?: number[];
}

/**
 * Creates a member of staff as the administrador does (the user, then a PIN
 * set for them) and lets them settle it, so they log in without the forced
 * change. Returns their own session.
 */
export async function addStaffMember(admin: StaffApi, origin: string, member: NewMember, headers: Record<string, string> = {}): Promise<StaffApi> {
  const { pin, ...fields } = member;
  await admin.request("POST", "/api/users", { profilePicture: "", pinnedProductIds: [], ...fields });
  await admin.request("POST", `/api/users/${member.id}/pin`, { userId: member.id, new: pin });
  return settlePin(origin, member.id, pin, headers);
}

/** Gives a user another role as the administrador (the server ends that user's sessions). */
export async function setRole(admin: StaffApi, userId: number, role: Role): Promise<PublicUser> {
  const users = await admin.request<PublicUser[]>("GET", "/api/users");
  const user = users.find((u) => u.id === userId);
  if (!user) throw new Error(`no user ${userId}`);
  const { mustChangePin: _flag, ...record } = user;
  await admin.request("PUT", `/api/users/${userId}`, { ...record, role });
  return { ...user, role };
}
