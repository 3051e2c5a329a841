import { describe, expect, it } from 'vitest'
import {
  PRINT_SETTINGS_MEMBERS,
  copyDefaultPrintSettings,
  defaultPrintSettings,
  mergeTillPrintSettings,
  parseTillPrintSettings,
  printSettingsForDialog,
  printSettingsOrDefault,
} from '@/records/printSettings'

describe('print settings record', () => {
  it('has the thirteen members in order with their defaults', () => {
    expect(Object.keys(defaultPrintSettings)).toEqual([...PRINT_SETTINGS_MEMBERS])
    expect(defaultPrintSettings).toEqual({
      selectedPrinter: 'default',
      copies: 1,
      scale: 100,
      layout: 'portrait',
      margins: { top: 0, bottom: 0, left: 0, right: 0 },
      allowBackgroundGraphics: false,
      fontSize: '12px',
      headerFontSize: '14px',
      pageSize: 'thermal80',
      pageWidth: '72mm',
      pageHeight: '297mm',
      autoPrint: true,
      showQRCode: true,
    })
  })

  it('hands out copies that cannot change the shared defaults', () => {
    const a = copyDefaultPrintSettings()
    a.margins.top = 5
    a.copies = 3
    expect(defaultPrintSettings.margins.top).toBe(0)
    expect(copyDefaultPrintSettings().copies).toBe(1)
    expect(printSettingsOrDefault(null)).not.toBe(defaultPrintSettings)
    expect(() => ((defaultPrintSettings.margins as { top: number }).top = 1)).toThrow()
  })

  it('lays a saved record over the defaults for the dialog, margins over the default margins', () => {
    const { record, migrated } = printSettingsForDialog({ copies: 2, fontSize: '14px', margins: { left: 0.1 }, extra: 'x' })
    expect(migrated).toBe(false)
    expect(record).toEqual({ ...defaultPrintSettings, copies: 2, fontSize: '14px', margins: { top: 0, bottom: 0, left: 0.1, right: 0 } })
    expect(Object.keys(record)).toEqual([...PRINT_SETTINGS_MEMBERS])
    expect(printSettingsForDialog(null)).toEqual({ record: defaultPrintSettings, migrated: false })
  })

  it('turns a legacy thermal record into the 80 mm paper and drops the old program paths', () => {
    const { record, migrated } = printSettingsForDialog({
      pageSize: 'thermal',
      pageWidth: '80mm',
      pageHeight: '',
      wkhtmltopdfPath: 'C:\\wk\\wkhtmltopdf.exe',
      sumatraPdfPath: 'C:\\s\\SumatraPDF.exe',
      copies: 2,
    })
    expect(migrated).toBe(true)
    expect(record).toMatchObject({ pageSize: 'thermal80', pageWidth: '72mm', pageHeight: '297mm', copies: 2 })
    expect(record).not.toHaveProperty('wkhtmltopdfPath')
    expect(record).not.toHaveProperty('sumatraPdfPath')
  })

  it('merges defaults, then local, then the back end, each margins replacing the last whole', () => {
    const saved = { copies: 2, showQRCode: false, margins: { top: 1, bottom: 1, left: 1, right: 1 }, sumatraPdfPath: 'x' }
    const online = { copies: 3, margins: { top: 2 }, pageSize: 'A4', pageWidth: '', pageHeight: '', token: 'no' }
    const merged = mergeTillPrintSettings(saved, online)
    expect(merged).toEqual({
      ...defaultPrintSettings,
      copies: 3,
      showQRCode: false,
      margins: { top: 2 },
      pageSize: 'A4',
      pageWidth: '',
      pageHeight: '',
    })
    expect(Object.keys(merged)).toEqual([...PRINT_SETTINGS_MEMBERS])
    // A margins value that is no object keeps the one before it.
    expect(mergeTillPrintSettings(saved, { margins: null }).margins).toEqual(saved.margins)
  })

  it.each([
    ['JSON text', '{"copies":2}', { copies: 2 }],
    ['an object', { copies: 2 }, { copies: 2 }],
    ['an empty text', '', null],
    ['"null"', 'null', null],
    ['a list', '[1]', null],
    ['nothing', undefined, null],
  ])('reads the till print settings from %s', (_, value, parsed) => {
    expect(parseTillPrintSettings(value)).toEqual(parsed)
  })

  it('throws on text that is not JSON', () => {
    expect(() => parseTillPrintSettings('{copies:')).toThrow(SyntaxError)
  })
})
