import { describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'

describe('entry page', () => {
  it('is titled Tillora and holds one module script and the app element', () => {
    const html = readFileSync(resolve(__dirname, '../../index.html'), 'utf8')
    expect(html).toContain('<title>Tillora</title>')
    expect(html.match(/<script /g)).toHaveLength(1)
    expect(html).toContain('type="module"')
    expect(html).toContain('<div id="app"></div>')
  })
})
