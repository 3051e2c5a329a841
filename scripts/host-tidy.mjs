#!/usr/bin/env node
// clang-tidy over the host's own code as a test suite: the findings on the console, and a JUnit
// report with one failing case per check that found something and one case for the run itself.
// Any finding fails the suite. Reads the compile database of the configured build (BUILD_DIR,
// host/build unless set); HOST_TIDY_JOBS sets how many files are checked at once (all cores).
//   node scripts/host-tidy.mjs <report.xml>
import { spawnSync } from 'node:child_process'
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { availableParallelism } from 'node:os'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const out = process.argv[2]
const buildDir = resolve(root, process.env.BUILD_DIR || 'host/build')
const jobs = process.env.HOST_TIDY_JOBS || String(availableParallelism())
// Sources under these folders are checked; headers as the HeaderFilterRegex of the .clang-tidy
// nearest each source says (host/tests has its own, which takes the tests' headers too).
const covered = `${join(root, 'host').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/(src|tools|bench|tests)/`

const shown = (path) => (relative(root, path).startsWith('..') ? path : relative(root, path))
const esc = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
const testcase = (name, failure) =>
  failure === undefined
    ? `<testcase classname="host-tidy" name="${esc(name)}"/>`
    : `<testcase classname="host-tidy" name="${esc(name)}"><failure message="${esc(failure.split('\n')[0])}">${esc(failure)}</failure></testcase>`
const report = (cases) => {
  const failures = cases.filter((c) => c.includes('<failure')).length
  if (out) {
    writeFileSync(
      out,
      `<?xml version="1.0" encoding="utf-8"?>\n<testsuites>\n<testsuite name="host-tidy" tests="${cases.length}" failures="${failures}">\n${cases.join('\n')}\n</testsuite>\n</testsuites>\n`,
    )
  }
  return failures
}
const stop = (message) => {
  console.error(`host-tidy: ${message}`)
  report([testcase('clang-tidy-16 run', message)])
  process.exit(1)
}

// clang 16 knows C++23 only as c++2b; a plain `clang-tidy` on PATH may well be an older one.
const have = (tool, option) => spawnSync(tool, [option], { stdio: 'ignore' }).status === 0
if (!have('clang-tidy-16', '--version') || !have('run-clang-tidy-16', '--help'))
  stop('clang-tidy-16 (with run-clang-tidy-16) is not installed: run scripts/install-deps.sh, or apt-get install clang-tidy-16.')
const database = join(buildDir, 'compile_commands.json')
if (!existsSync(database)) stop(`no compile database at ${shown(database)}: configure the host first (scripts/build.sh).`)
const sources = JSON.parse(readFileSync(database, 'utf8')).filter((e) => new RegExp(covered).test(resolve(e.directory, e.file)))
if (sources.length === 0) stop(`the compile database at ${shown(database)} lists none of the host's sources.`)

// The extra arguments are those host/.clang-tidy names for clang 16.
const run = spawnSync(
  'run-clang-tidy-16',
  ['-quiet', '-j', jobs, '-clang-tidy-binary', 'clang-tidy-16', '-p', buildDir, '-extra-arg=-std=c++2b',
    '-extra-arg=-D__cpp_concepts=202002L', '-extra-arg=-Wno-macro-redefined', covered],
  { cwd: root, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 },
)
if (run.error) stop(`run-clang-tidy-16 did not start: ${run.error.message}`)

// A header's finding comes once from every file that includes it: keep each one once.
const diagnostic = /^(\/[^:]+):(\d+):(\d+): (warning|error): (.*) \[([^\]]+)\]$/
const findings = new Map()
let current, errors = 0
for (const line of run.stdout.split('\n')) {
  const m = diagnostic.exec(line)
  if (m) {
    const [, file, row, column, severity, message, names] = m
    if (severity === 'error') errors++
    const check = names.split(',').filter((n) => n !== '-warnings-as-errors').join(',')
    const where = `${relative(root, file)}:${row}:${column}`
    const key = `${where} ${check}`
    current = findings.has(key) ? undefined : { check, where, message, detail: [] }
    if (current) findings.set(key, current)
  } else if (current && line.startsWith('clang-tidy-16 ')) {
    current = undefined  // the next file's invocation line
  } else if (current && line.trim()) {
    current.detail.push(line)
  }
}

const byCheck = new Map()
for (const f of findings.values()) {
  if (!byCheck.has(f.check)) byCheck.set(f.check, [])
  byCheck.get(f.check).push(f)
}
const cases = []
for (const [check, list] of [...byCheck].sort(([a], [b]) => a.localeCompare(b))) {
  for (const f of list) console.log(`${f.where}: ${f.message} [${check}]\n${f.detail.join('\n')}`)
  cases.push(testcase(check, list.map((f) => `${f.where}: ${f.message}`).join('\n')))
}
// Findings alone leave clang-tidy's status at 0; an error it reported (a file that does not
// compile) is a case of its own above. Any other failure (a crash) fails the run.
const ranClean = run.status === 0 || errors > 0
const runName = `clang-tidy-16 over ${sources.length} files`
cases.push(testcase(runName, ranClean ? undefined : `run-clang-tidy-16 ended with status ${run.status}\n${run.stderr}`))
if (!ranClean) console.error(run.stderr)
const failed = report(cases)
console.log(
  findings.size
    ? `host-tidy: ${findings.size} finding(s) from ${byCheck.size} check(s) in ${sources.length} files`
    : `host-tidy: ${runName}, ${ranClean ? 'no findings' : 'run failed'}`,
)
process.exit(failed > 0 ? 1 : 0)
