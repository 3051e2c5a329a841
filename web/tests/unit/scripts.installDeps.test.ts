// @vitest-environment node
// The install script's Node.js check, run for real with bash against stand-ins of node,
// npm, dpkg-query, apt-get and sudo on a PATH that holds nothing else of the system's.
import { afterAll, describe, expect, it } from 'vitest'
import { spawn } from 'node:child_process'
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const SCRIPT = resolve(__dirname, '../../../scripts/install-deps.sh')
const BASH = '/bin/bash'

interface Sandbox {
  bin: string
  /** A node stand-in on the PATH that prints this version. */
  fakeNode(version: string): void
  run(env?: Record<string, string>): Promise<{ status: number | null; stderr: string; calls: string[] }>
}

const sandboxes: string[] = []
afterAll(() => sandboxes.forEach((dir) => rmSync(dir, { recursive: true, force: true })))

function sandbox(): Sandbox {
  const bin = mkdtempSync(join(tmpdir(), 'install-deps-'))
  sandboxes.push(bin)
  const log = join(bin, 'calls.log')
  writeFileSync(log, '')
  for (const name of ['dirname', 'grep', 'id', 'chmod']) {
    const real = ['/usr/bin', '/bin'].map((d) => join(d, name)).find((p) => existsSync(p))!
    symlinkSync(real, join(bin, name))
  }
  // Every package counts as installed except those named in MISSING. The script asks once
  // a package (some forty a run): the plain shell starts faster than bash.
  const tool = (name: string, body: string, shell = BASH) => {
    const file = join(bin, name)
    writeFileSync(file, `#!${shell}\n${body}\n`)
    chmodSync(file, 0o755)
  }
  tool('dpkg-query', `for p in $MISSING; do for last; do :; done; [ "$p" = "$last" ] && exit 1; done; printf 'install ok installed'`, '/bin/sh')
  tool('sudo', '"$@"')
  tool('npm', `echo npm "$@" >> "${log}"`)
  // "Installing" nodejs puts the node of INSTALLS_NODE on the PATH.
  tool('apt-get', `echo apt-get "$@" >> "${log}"
if [ "$1" != update ] && [ -n "$INSTALLS_NODE" ]; then
  printf '#!${BASH}\\n[ "$1" = --version ] && echo %s\\n' "$INSTALLS_NODE" > "${bin}/node"; chmod +x "${bin}/node"
fi`)
  return {
    bin,
    fakeNode: (version) => tool('node', `echo node "$@" >> "${log}"; [ "$1" = --version ] && echo "${version}"`),
    run: (env = {}) =>
      new Promise((done, fail) => {
        // No input: nothing the script runs can wait for any, so it ends or fails on its own.
        const child = spawn(BASH, [SCRIPT], { env: { PATH: bin, HOME: bin, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
        let stderr = ''
        child.stderr.on('data', (c) => (stderr += c))
        child.on('error', fail)
        child.on('close', (status) => done({ status, stderr, calls: readFileSync(log, 'utf8').split('\n').filter(Boolean) }))
      }),
  }
}

// Each case waits for its script to end. A full run starts some eighty programs, which a
// machine busy with other work may take minutes over; the script cannot wait for input, so
// the bound is only for a run that never ends, and is not a guess at the machine's speed.
describe('install-deps.sh and the Node.js version', { timeout: 600_000 }, () => {
  it.concurrent.each([
    ['v18.19.0', false],
    ['v20.18.1', false],
    ['v20.19.0', true],
    ['v21.7.3', false],
    ['v22.11.0', false],
    ['v22.12.0', true],
    ['v24.3.0', true],
    ['not a version', false],
  ])('a node on the PATH that prints %s is accepted: %s', async (version, accepted) => {
    const { bin, fakeNode, run } = sandbox()
    fakeNode(version)
    const r = await run()
    if (accepted) {
      expect(r.status).toBe(0)
      expect(r.stderr).toBe('')
    } else {
      // Stopped at once: nothing was looked up or installed, and it says what is needed.
      expect(r.status).toBe(1)
      expect(r.stderr).toContain(`found Node.js ${version} at ${bin}/node`)
      expect(r.stderr).toContain('this project needs Node.js 20.19 or newer (20.19+, 22.12+ or 24+)')
      expect(r.calls).toEqual(['node --version'])
    }
  })

  it.concurrent('stops after installing a Node.js that is too old (Debian 12 gives 18), before npm runs', async () => {
    const r = await sandbox().run({ MISSING: 'nodejs npm', INSTALLS_NODE: 'v18.19.0' })
    expect(r.status).toBe(1)
    expect(r.stderr).toContain('this project needs Node.js 20.19 or newer')
    expect(r.stderr).toContain('found Node.js v18.19.0')
    expect(r.calls.some((c) => c.startsWith('apt-get install') && / nodejs npm$/.test(c))).toBe(true)
    expect(r.calls.filter((c) => c.startsWith('npm'))).toEqual([])
  })

  it.concurrent('goes on with an installed Node.js that is new enough', async () => {
    const r = await sandbox().run({ MISSING: 'nodejs npm', INSTALLS_NODE: 'v20.19.5' })
    expect(r.status).toBe(0)
    expect(r.calls.some((c) => c.startsWith('apt-get install'))).toBe(true)
  })

  it.concurrent('says so when the install brought no node at all', async () => {
    const r = await sandbox().run({ MISSING: 'nodejs npm' })
    expect(r.status).toBe(1)
    expect(r.stderr).toContain('found no node on PATH')
  })
})
