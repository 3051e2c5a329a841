#!/usr/bin/env node
// The page's lint as a test suite: the findings on the console, and a JUnit report with
// one failing case per error (warnings are shown, not failed), or one passing case when there
// is none, so the summary counts the lint once and not every file it read.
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
const errors = results.flatMap((r) =>
  r.messages
    .filter((m) => m.fatal || m.severity === 2)
    .map((m) => ({ file: relative(process.cwd(), r.filePath), ...m })),
)
const cases = errors.length
  ? errors.map((m) => {
      const rule = m.ruleId ?? 'parse'
      const where = `${m.file}:${m.line ?? 0}:${m.column ?? 0}`
      return `<testcase classname="web-lint" name="${esc(`${where} ${rule}`)}"><failure message="${esc(m.message)}">${esc(`${where} ${m.message} (${rule})`)}</failure></testcase>`
    })
  : [`<testcase classname="web-lint" name="${esc(`ESLint over ${results.length} files`)}"/>`]
const failed = errors.length
if (out) {
  writeFileSync(
    out,
    `<?xml version="1.0" encoding="utf-8"?>\n<testsuites>\n<testsuite name="web-lint" tests="${cases.length}" failures="${failed}">\n${cases.join('\n')}\n</testsuite>\n</testsuites>\n`,
  )
}
process.exit(failed > 0 ? 1 : 0)
