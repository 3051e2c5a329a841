// Sums JUnit reports into the closing line "N passed, N failed, N skipped".
import { readFileSync, existsSync } from 'node:fs'

let passed = 0, failed = 0, skipped = 0
for (const file of process.argv.slice(2)) {
  if (!existsSync(file)) continue
  const chunks = readFileSync(file, 'utf8').split(/<testcase\b/).slice(1)
  for (const chunk of chunks) {
    const head = chunk.slice(0, chunk.indexOf('>') + 1)
    const body = head.endsWith('/>') ? '' : chunk.slice(0, chunk.indexOf('</testcase>'))
    if (/<(failure|error)\b/.test(body)) failed++
    else if (/<skipped\b/.test(body) || /status="(notrun|disabled|skipped)"/.test(head)) skipped++
    else passed++
  }
}
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`)
process.exit(failed > 0 ? 1 : 0)
