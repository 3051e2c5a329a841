// The sales screen's alerts live in services/tillAlerts.ts; this name stays for the
// composables that still open them from here.
export { tillErrorDialog, tillSuccessDialog } from '@/services/tillAlerts'
