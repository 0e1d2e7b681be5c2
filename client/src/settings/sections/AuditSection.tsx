/** "Auditoría": the audit viewer, filling the whole area. */
import { AuditViewer } from "../../audit/AuditViewer";

export function AuditSection() {
  return <AuditViewer />;
}
