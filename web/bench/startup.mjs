#!/usr/bin/env node
// Start-up of the till in its own web view: from exec to the login screen on screen, with
// the web build the till embeds, in the benchmark build of the host under Xvfb; the first
// start on a fresh profile (cold) and the starts after it (warm), for each compositing
// policy, with the web process's memory once the screen is up.
//   node web/bench/startup.mjs [--dist web/dist] [--runs 5] [--policies cpu,gl]
// The login screen counts as on screen when its title is in the page and two frames have
// been drawn since. The asset table that the benchmark host makes from the folder at start
// is left out (the till's is compiled in).
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startBenchHost, startXvfb } from './engines.mjs'

const HERE = fileURLToPath(new URL('.', import.meta.url))
const args = process.argv.slice(2)
const arg = (name) => {
  const i = args.indexOf(name)
  return i >= 0 ? args[i + 1] : undefined
}
const DIST = resolve(arg('--dist') ?? process.env.TILLORA_WEB_DIST ?? join(HERE, '../dist'))
const RUNS = Number(arg('--runs') ?? 5)
const POLICIES = (arg('--policies') ?? 'cpu,gl').split(',')
// Extra environments to compare, each "name:VAR=value+VAR=value", separated by commas; each
// runs with the first policy (for trying the toolkit's and the web view's own switches).
const VARIANTS = (arg('--env-variants') ?? '')
  .split(',')
  .filter(Boolean)
  .map((v) => {
    const [name, vars = ''] = v.split(':')
    return { name, env: Object.fromEntries(vars.split('+').filter(Boolean).map((kv) => kv.split('='))) }
  })

const PROBE = `
const driver = new URLSearchParams(location.search).get('driver')
const frame = () => new Promise((ok) => requestAnimationFrame(() => ok()))
async function watch() {
  while (!document.querySelector('.login-title')) await frame()
  await frame()
  await frame()
  const at = performance.timeOrigin + performance.now()
  await fetch(driver + '/log', { method: 'POST', body: JSON.stringify({ loginOnScreen: at, navigationStart: performance.timeOrigin }) })
}
watch()
`

function pageWithProbe() {
  const dir = mkdtempSync(join(tmpdir(), 'tillora-startup-'))
  cpSync(DIST, dir, { recursive: true })
  const index = join(dir, 'index.html')
  const html = readFileSync(index, 'utf8')
  writeFileSync(join(dir, 'bench-probe.js'), PROBE)
  writeFileSync(index, html.replace('</head>', '  <script type="module" src="/bench-probe.js"></script>\n  </head>'))
  return dir
}

const rssMB = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024
  } catch {
    return 0
  }
}

async function oneStart(assetsDir, screen, compositing, home, env = {}) {
  const host = await startBenchHost({ assetsDir, screen, compositing, home, env })
  try {
    const seen = await Promise.race([
      new Promise((ok) => host.driver.once('page-log', ok)),
      new Promise((_, fail) => setTimeout(() => fail(new Error(`no login screen: ${host.errors()}`)), 30_000)),
    ])
    const table = Number(/BENCH table-ms (\d+)/.exec(host.output())?.[1] ?? 0)
    await new Promise((ok) => setTimeout(ok, 500))
    const web = host.webProcesses().reduce((sum, pid) => sum + rssMB(pid), 0)
    return {
      onScreen: seen.loginOnScreen - host.started - table,
      toNavigation: seen.navigationStart - host.started - table,
      webMB: web,
      hostMB: rssMB(host.child.pid),
    }
  } finally {
    await host.close()
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}

async function main() {
  const assetsDir = pageWithProbe()
  const x = await startXvfb()
  console.log(`start-up in WebKitGTK (${DIST}); ${RUNS} starts per policy, the first on a fresh profile`)
  console.log(
    ['compositing', 'cold ms', 'warm ms (median)', 'warm min-max', 'to navigation ms', 'web process MB', 'goal'].map((c, i) => c.padEnd(i ? 18 : 14)).join(''),
  )
  const setups = [
    ...POLICIES.map((p) => ({ name: p, policy: p, env: {} })),
    ...VARIANTS.map((v) => ({ name: v.name, policy: POLICIES[0], env: v.env })),
  ]
  const homes = Object.fromEntries(setups.map((p) => [p.name, mkdtempSync(join(tmpdir(), 'tillora-startup-home-'))]))
  const runs = Object.fromEntries(setups.map((p) => [p.name, []]))
  try {
    // The setups take turns, so a busy moment of the machine falls on all alike.
    for (let i = 0; i < RUNS; i++)
      for (const s of setups) runs[s.name].push(await oneStart(assetsDir, x, s.policy, homes[s.name], s.env))
    for (const policy of setups.map((s) => s.name)) {
      const all = runs[policy]
      const warm = all.slice(1)
      const cells = [
        policy === 'cpu' ? 'cpu (the till)' : policy,
        all[0].onScreen.toFixed(0),
        warm.length ? median(warm.map((r) => r.onScreen)).toFixed(0) : '-',
        warm.length ? `${Math.min(...warm.map((r) => r.onScreen)).toFixed(0)}-${Math.max(...warm.map((r) => r.onScreen)).toFixed(0)}` : '-',
        median(all.map((r) => r.toNavigation)).toFixed(0),
        median(all.map((r) => r.webMB)).toFixed(0),
        '< 1000 warm',
      ]
      console.log(cells.map((c, i) => String(c).padEnd(i ? 18 : 14)).join(''))
    }
  } finally {
    for (const home of Object.values(homes)) rmSync(home, { recursive: true, force: true })
    x.stop()
    rmSync(assetsDir, { recursive: true, force: true })
  }
}

main().catch((e) => {
  console.error('start-up benchmark failed:', e)
  process.exit(1)
})
