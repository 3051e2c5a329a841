import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { existsSync } from 'node:fs'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { AppPage } from './pages/AppPage'
import { ShellPage } from './pages/ShellPage'

describe('the built page in Chromium', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.reset()
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())

  it('loads with the stand-in, mounts #app, and talks to no host but its own and the back end', async () => {
    const app = await ShellPage.open(browser)
    expect(await app.title()).toBe('Tillora')
    await expect.poll(() => app.root.count()).toBe(1)
    expect(await app.page.evaluate(() => typeof window.__TILLORA_HOST__?.invoke)).toBe('function')
    expect(await app.page.evaluate(() => window.__TILLORA_HOST__?.separator)).toBe('/')
    // The start-up has run its first calls: it has settled on a screen and its online probe has answered.
    await app.settled()
    await expect.poll(() => app.badge.innerText()).toContain('Online')

    const allowed = new Set([new URL(inject('appUrl')).origin, new URL(inject('backendUrl')).origin, new URL(inject('storageUrl')).origin])
    const foreign = browser.requests.map((r) => r.url()).filter((u) => !/^(data|blob):/.test(u) && !allowed.has(new URL(u).origin))
    expect(foreign).toEqual([])
    expect(browser.pageErrors.filter((e) => e.startsWith('pageerror'))).toEqual([])

    const shot = await app.screenshot('smoke-start')
    expect(existsSync(shot)).toBe(true)
  })

  it('answers the host commands the page uses, and records them', async () => {
    const app = await AppPage.open(browser)
    const results = await app.page.evaluate(async () => {
      const host = window.__TILLORA_HOST__!
      const hash = (await host.invoke('bcrypt_hash', { password: '1234' })) as string
      const out: Record<string, unknown> = {
        hashForm: /^\$2b\$12\$.{53}$/.test(hash),
        match: await host.invoke('bcrypt_compare', { password: '1234', hash }),
        noMatch: await host.invoke('bcrypt_compare', { password: '12345', hash: hash.replace('$2b$', '$2y$') }),
        online: await host.invoke('check_online_status'),
        dir: await host.service('path.appDataDir'),
      }
      out.badHash = await host.invoke('bcrypt_compare', { password: 'x', hash: 'nope' }).catch((e) => e)
      out.missing = await host.invoke('bcrypt_compare', { password: 'x' }).catch((e) => e)
      out.unknown = await host.invoke('Bcrypt_compare', {}).catch((e) => e)
      return out
    })
    // The page reaches the back end across origins (a JSON POST needs a preflight).
    const login = await app.page.evaluate(async (base) => {
      const res = await fetch(`${base}/apix/external/login`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ username: 'admin', password: 'admin123', requestType: 'preToken' }),
      })
      return { status: res.status, stores: (await res.json()).body.stores.length }
    }, inject('backendUrl'))
    expect(login).toEqual({ status: 200, stores: 2 })
    expect((await backend.requests({ endpoint: 'external/login', preflight: true })).map((r) => r.method)).toEqual(['OPTIONS', 'POST'])
    expect(results).toMatchObject({
      hashForm: true, match: true, noMatch: false, online: true, dir: '/home/test/.local/share/com.tillora.app/',
      badHash: 'Invalid hash: nope',
      missing: 'invalid args `hash` for command `bcrypt_compare`: command bcrypt_compare missing required key hash',
      unknown: 'command Bcrypt_compare not found',
    })
    await app.host.setOnline(false)
    expect(await app.page.evaluate(() => window.__TILLORA_HOST__!.invoke('check_online_status'))).toBe(false)
    const names = (await app.host.calls()).map((c) => c.name)
    expect(names).toEqual(expect.arrayContaining(['bcrypt_hash', 'bcrypt_compare', 'check_online_status', 'path.appDataDir']))
  })

  it('caches pictures from the back end in its fake disk and prints through the host event', async () => {
    const app = await AppPage.open(browser)
    const storage = inject('storageUrl')
    const out = await app.page.evaluate(async (base) => {
      const host = window.__TILLORA_HOST__!
      await host.service('fs.createDir', { path: 'cached-images', base: 'appData', recursive: true })
      const name = await host.invoke('download_and_save_image', { imageUrl: `${base}/tillora/storesDP/store-1-v1.png`, fileName: 'store-store-1.png' })
      const exists = await host.service('fs.exists', { path: 'cached-images\\store-store-1.png', base: 'appData' })
      const url = host.assetUrl((await host.service('path.appDataDir')) + 'cached-images/store-store-1.png')
      const refused = await host.invoke('download_and_save_image', { imageUrl: `${base}/x.png`, fileName: '../evil.png' }).catch((e) => e)
      const events: unknown[] = []
      await host.listen('print-receipt-silent', (e) => events.push(e.payload))
      // The host's copies rule: whole numbers of 2 or more as they are, anything else 1.
      for (const settings of [{ copies: 3 }, { copies: '2' }, { copies: 0 }, { copies: -5 }, { copies: 2.5 }, { copies: 99 }, null, [], {}]) {
        await host.invoke('print_receipt_silent', { htmlContent: '<p>hi</p>', settings })
      }
      const noSettings = await host.invoke('print_receipt_silent', { htmlContent: '<p>x</p>' }).catch((e) => e)
      // Each event reaches its listener a task after its command: wait for the nine, then a
      // task more, in which a tenth (from the refused call) would have come too.
      await new Promise<void>((done) => {
        const check = () => (events.length >= 9 ? setTimeout(done, 0) : setTimeout(check, 0))
        check()
      })
      return { name, exists, url: url.slice(0, 22), refused, copies: events.map((e) => (e as { copies: number }).copies), noSettings }
    }, storage)
    expect(out).toEqual({
      name: 'store-store-1.png', exists: true, url: 'data:image/png;base64,', refused: 'Invalid file name: ../evil.png',
      copies: [3, 1, 1, 1, 1, 99, 1, 1, 1],
      noSettings: 'invalid args `settings` for command `print_receipt_silent`: command print_receipt_silent missing required key settings',
    })
    expect((await app.host.prints())[0]).toEqual({ htmlContent: '<p>hi</p>', copies: 3 })
    expect(await app.host.files()).toEqual(['/home/test/.local/share/com.tillora.app/cached-images/store-store-1.png'])
    // The fake disk is the profile's: a new tab sees the cached file.
    const other = await AppPage.open(browser)
    expect(await other.host.files()).toContain('/home/test/.local/share/com.tillora.app/cached-images/store-store-1.png')
  })

  it('keeps its log over a relaunch, and lets the test set answers and emit events', async () => {
    const app = await AppPage.open(browser)
    await app.host.setShellAnswer({ value: { code: 0, stdout: '2.0.1\n', stderr: '' } })
    await app.host.setUpdater({ check: { value: { shouldUpdate: true, manifest: { version: '2.1.0', date: null, body: 'Notes' } } } })
    const before = await app.page.evaluate(async () => {
      const host = window.__TILLORA_HOST__!
      const seen: unknown[] = []
      ;(window as unknown as { seen: unknown[] }).seen = seen
      await host.listen('products-reloaded', (e) => seen.push(e.payload))
      return {
        shell: await host.service('shell.run', { program: 'powershell', args: ['-Command', 'x'] }),
        update: await host.service('updater.check'),
        refused: await host.service('shell.open', { target: 'x' }).catch((e) => e),
      }
    })
    expect(before).toEqual({
      shell: { code: 0, stdout: '2.0.1\n', stderr: '' },
      update: { shouldUpdate: true, manifest: { version: '2.1.0', date: null, body: 'Notes' } },
      refused: 'shell.open is not enabled',
    })
    await app.host.emit('products-reloaded', { count: 3 })
    await expect.poll(() => app.page.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([{ count: 3 }])

    const reloaded = app.page.waitForEvent('load')
    await app.page.evaluate(() => { void window.__TILLORA_HOST__!.service('process.relaunch') })
    await reloaded
    expect(await app.host.relaunches()).toBe(1)
    const names = (await app.host.calls()).map((c) => c.name)
    expect(names).toEqual(expect.arrayContaining(['shell.run', 'updater.check', 'process.relaunch']))
    // Answers set by the test hold after the relaunch too.
    expect(await app.page.evaluate(() => window.__TILLORA_HOST__!.service('shell.run', { program: 'powershell', args: [] })))
      .toEqual({ code: 0, stdout: '2.0.1\n', stderr: '' })
  })
})
