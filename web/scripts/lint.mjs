#!/usr/bin/env node
// The page's lint as a test suite: the findings on the console, and a JUnit report with
// one case per linted file that fails on the file's errors (warnings are shown, not failed).
//   node scripts/lint.mjs <report.xml>
import { writeFileSync } from 'node:fs'
import { relative } from 'node:path'
import { ESLint } from 'eslint'

const out = process.argv[2]
const eslint = new ESLint({ cache: true, cacheLocation: 'node_modules/.cache/eslint/' })
const results = await eslint.lintFiles(['.'])
const text = (await eslint.loadFormatter('stylish')).format(results)
if (text) console.log(text)

const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
const cases = results.map((r) => {
  const name = esc(relative(process.cwd(), r.filePath))
  const errors = r.messages.filter((m) => m.fatal || m.severity === 2)
  if (errors.length === 0) return `<testcase classname="web-lint" name="${name}"/>`
  const lines = errors.map((m) => `${m.line ?? 0}:${m.column ?? 0} ${m.message} (${m.ruleId ?? 'parse'})`)
  return `<testcase classname="web-lint" name="${name}"><failure message="${esc(lines[0])}">${esc(lines.join('\n'))}</failure></testcase>`
})
const failed = results.filter((r) => r.errorCount > 0 || r.fatalErrorCount > 0).length
if (out) {
  writeFileSync(
    out,
    `<?xml version="1.0" encoding="utf-8"?>\n<testsuites>\n<testsuite name="web-lint" tests="${cases.length}" failures="${failed}">\n${cases.join('\n')}\n</testsuite>\n</testsuites>\n`,
  )
}
process.exit(failed > 0 ? 1 : 0)
