// The till's print settings: kept on the device, stored on the back end with the till,
// read by the receipt builders and passed whole with every print request.

export interface PrintMargins {
  top: number
  bottom: number
  left: number
  right: number
}

export type PageSize = 'thermal58' | 'thermal80' | 'A4' | 'A5' | 'Letter'

export interface PrintSettingsRecord {
  selectedPrinter: string
  /** Copies per print job; "" while the field is emptied. */
  copies: number | ''
  scale: number
  layout: string
  margins: PrintMargins
  allowBackgroundGraphics: boolean
  fontSize: string
  headerFontSize: string
  pageSize: PageSize | (string & {})
  pageWidth: string
  pageHeight: string
  autoPrint: boolean
  showQRCode: boolean
}

/** The thirteen members, in the record's order. */
export const PRINT_SETTINGS_MEMBERS = [
  'selectedPrinter',
  'copies',
  'scale',
  'layout',
  'margins',
  'allowBackgroundGraphics',
  'fontSize',
  'headerFontSize',
  'pageSize',
  'pageWidth',
  'pageHeight',
  'autoPrint',
  'showQRCode',
] as const satisfies ReadonlyArray<keyof PrintSettingsRecord>

const MARGIN_MEMBERS = ['top', 'bottom', 'left', 'right'] as const

/** The settings of a till that has none. Shared and frozen: start records with a copy. */
export const defaultPrintSettings: Readonly<PrintSettingsRecord> = Object.freeze({
  selectedPrinter: 'default',
  copies: 1,
  scale: 100,
  layout: 'portrait',
  margins: Object.freeze({ top: 0, bottom: 0, left: 0, right: 0 }),
  allowBackgroundGraphics: false,
  fontSize: '12px',
  headerFontSize: '14px',
  pageSize: 'thermal80',
  pageWidth: '72mm',
  pageHeight: '297mm',
  autoPrint: true,
  showQRCode: true,
})

/** A fresh copy of the defaults with its own margins. */
export function copyDefaultPrintSettings(): PrintSettingsRecord {
  return { ...defaultPrintSettings, margins: { ...defaultPrintSettings.margins } }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// Lays the known members of `source` over `target`, in the record's member order.
// Members a record does not know (older versions' paths, anything a back end adds)
// are never carried into the settings.
function overlay(target: PrintSettingsRecord, source: Record<string, unknown>): void {
  const t = target as unknown as Record<string, unknown>
  for (const member of PRINT_SETTINGS_MEMBERS) {
    if (!Object.prototype.hasOwnProperty.call(source, member)) continue
    const value = source[member]
    if (member === 'margins') {
      // A margins value that is no object would leave the record without margins.
      if (isPlainObject(value)) t.margins = pickMargins(value)
      continue
    }
    t[member] = value
  }
}

function pickMargins(source: Record<string, unknown>): PrintMargins {
  const m = {} as Record<string, unknown>
  for (const k of MARGIN_MEMBERS) if (Object.prototype.hasOwnProperty.call(source, k)) m[k] = source[k]
  return m as unknown as PrintMargins
}

/**
 * The legacy rule of older saved records: page size "thermal" is the 80 mm paper
 * (72 mm by 297 mm), and the members wkhtmltopdfPath and sumatraPdfPath are dropped.
 * Gives a new object and whether the page size was migrated.
 */
export function migrateLegacyPrintSettings(saved: Record<string, unknown>): {
  record: Record<string, unknown>
  migrated: boolean
} {
  const record: Record<string, unknown> = { ...saved }
  delete record.wkhtmltopdfPath
  delete record.sumatraPdfPath
  if (record.pageSize !== 'thermal') return { record, migrated: false }
  record.pageSize = 'thermal80'
  record.pageWidth = '72mm'
  record.pageHeight = '297mm'
  return { record, migrated: true }
}

/**
 * The printer-settings dialog's record: the defaults with the saved record laid over
 * them member by member (after the legacy rule), and the saved margins laid over the
 * default margins. Nothing saved gives a copy of the defaults.
 */
export function printSettingsForDialog(saved: unknown): { record: PrintSettingsRecord; migrated: boolean } {
  const record = copyDefaultPrintSettings()
  if (!isPlainObject(saved)) return { record, migrated: false }
  const { record: current, migrated } = migrateLegacyPrintSettings(saved)
  const margins = isPlainObject(current.margins) ? current.margins : {}
  overlay(record, { ...current, margins: { ...record.margins, ...pickMargins(margins) } })
  return { record, migrated }
}

/**
 * The back end's print settings of a till: the JSON text or the object itself. Null
 * when there are none (missing, empty text, "null", or a value that is no object);
 * throws a SyntaxError for text that is not JSON.
 */
export function parseTillPrintSettings(value: unknown): Record<string, unknown> | null {
  if (value === null || value === undefined || value === '') return null
  const parsed: unknown = typeof value === 'string' ? JSON.parse(value) : value
  return isPlainObject(parsed) ? parsed : null
}

/**
 * The settings after a till refresh: the defaults, then the locally saved record, then
 * the back end's record, member by member; each margins replaces the one before whole.
 */
export function mergeTillPrintSettings(saved: unknown, online: Record<string, unknown>): PrintSettingsRecord {
  const record = copyDefaultPrintSettings()
  if (isPlainObject(saved)) overlay(record, saved)
  overlay(record, online)
  return record
}

/** The settings to print with: the saved record, or a fresh copy of the defaults. */
export function printSettingsOrDefault(saved: unknown): PrintSettingsRecord {
  return isPlainObject(saved) ? (saved as unknown as PrintSettingsRecord) : copyDefaultPrintSettings()
}
