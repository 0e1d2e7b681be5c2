/** Audit command wrappers: always addressed to the desktop host, whatever the storage mode. */
import { AuditErrorCode } from "./errorCodes";
import { invokeHost } from "./host";
import { toResult, type Result } from "./result";
import type { AuditLog, AuditLogCreateRequest, AuditLogFilter } from "./types";

export function createAuditLog(request: AuditLogCreateRequest): Promise<Result<number>> {
  return toResult(() => invokeHost<number>("create_audit_log", { request }), AuditErrorCode.CreateFailed);
}

export function getAuditLogs(filter?: AuditLogFilter): Promise<Result<AuditLog[]>> {
  return toResult(() => invokeHost<AuditLog[]>("get_audit_logs", { filter: filter ?? {} }), AuditErrorCode.ReadFailed);
}
