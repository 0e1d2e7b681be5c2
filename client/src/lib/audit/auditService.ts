/**
 * Records who did what in the host's audit log. Fire-and-forget: it never
 * blocks or fails the operation it describes; failures only reach the log.
 */
import { createAuditLog, getAuditLogs } from "./auditCommands";
import type { Result } from "../result";
import type { AuditLog, AuditLogCreateRequest, AuditLogFilter } from "../types";
import { componentLoggers } from "../log/logger";
import type { AuditContext } from "./auditContext";

export type AuditOperationType =
  | "login"
  | "login_lock"
  | "logout"
  | "authorization"
  | "access_denied"
  | "product_create"
  | "product_update"
  | "product_delete"
  | "category_create"
  | "category_update"
  | "category_delete"
  | "order_create"
  | "order_update"
  | "order_complete"
  | "order_cancel"
  | "order_delete"
  | "payment_process"
  | "ticket_reprint"
  | "table_assign"
  | "table_clear"
  | "user_create"
  | "user_update"
  | "user_delete"
  | "customer_create"
  | "customer_update"
  | "customer_delete"
  | "settings_change"
  | "data_export"
  | "data_import";

export type AuditEntityType = "session" | "product" | "category" | "order" | "payment" | "table" | "user" | "customer" | "settings" | "system";

export interface AuditDetails {
  entityId?: string | number;
  operationDetails?: string;
  /** Any value; written as JSON text (false, 0 and "" included). */
  oldValues?: unknown;
  newValues?: unknown;
  success?: boolean;
  errorMessage?: string;
  tableNumber?: number | null;
  orderId?: number;
  paymentMethod?: string;
}

export type AuditSender = (request: AuditLogCreateRequest) => Promise<Result<unknown>>;

let sender: AuditSender = createAuditLog;

/** Replaces how entries are sent (tests). Returns the previous sender. */
export function setAuditSender(next: AuditSender): AuditSender {
  const previous = sender;
  sender = next;
  return previous;
}

function jsonText(value: unknown): string {
  const text = JSON.stringify(value);
  if (text === undefined) throw new Error("value cannot be written as JSON");
  return text;
}

export function buildAuditRequest(
  context: AuditContext,
  operationType: AuditOperationType,
  entityType: AuditEntityType,
  details: AuditDetails = {},
): AuditLogCreateRequest {
  const request: AuditLogCreateRequest = {
    userId: context.userId,
    userName: context.userName,
    operationType,
    entityType,
    businessNif: context.businessNif,
    success: details.success ?? true,
  };
  if (details.entityId !== undefined) request.entityId = String(details.entityId);
  if (details.operationDetails !== undefined) request.operationDetails = details.operationDetails;
  if (details.oldValues !== undefined) request.oldValues = jsonText(details.oldValues);
  if (details.newValues !== undefined) request.newValues = jsonText(details.newValues);
  if (details.errorMessage !== undefined) request.errorMessage = details.errorMessage;
  if (typeof details.tableNumber === "number") request.tableNumber = details.tableNumber;
  if (details.orderId !== undefined) request.orderId = details.orderId;
  if (details.paymentMethod !== undefined) request.paymentMethod = details.paymentMethod;
  return request;
}

/**
 * Sends one entry. Callers do not await it; the returned promise never
 * rejects and settles once the entry was sent or its failure logged.
 */
export function recordAudit(
  context: AuditContext,
  operationType: AuditOperationType,
  entityType: AuditEntityType,
  details: AuditDetails = {},
): Promise<void> {
  const warn = (message: string) =>
    componentLoggers.AuditService.warn(`Failed to log ${operationType} on ${entityType}:`, message);
  let request: AuditLogCreateRequest;
  try {
    request = buildAuditRequest(context, operationType, entityType, details);
  } catch (error) {
    warn(error instanceof Error ? error.message : String(error));
    return Promise.resolve();
  }
  let sending: Promise<Result<unknown>>;
  try {
    sending = sender(request);
  } catch (error) {
    warn(error instanceof Error ? error.message : String(error));
    return Promise.resolve();
  }
  return sending.then(
    (result) => {
      if (!result.ok) warn(result.error.message);
    },
    (error: unknown) => warn(error instanceof Error ? error.message : String(error)),
  );
}

/** Entries for the audit viewer; a failure carries "AUDIT_READ_FAILED". */
export function readAuditLogs(filter?: AuditLogFilter): Promise<Result<AuditLog[]>> {
  return getAuditLogs(filter);
}
