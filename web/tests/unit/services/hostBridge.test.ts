import { afterEach, describe, expect, it } from 'vitest'
import {
  HOST_UNAVAILABLE,
  hostAppDataDir,
  hostAssetUrl,
  hostCheckUpdate,
  hostCreateDir,
  hostFileExists,
  hostInstallUpdate,
  hostListen,
  hostRelaunch,
  hostRunProgram,
  invokeCommand,
} from '@/services/hostBridge'
import { errorText } from '@/services/errors'
import { installHostStub, removeHostStub } from '../hostStub'

afterEach(() => removeHostStub())

describe('host bridge', () => {
  it('passes commands and service calls to the host in its own names', async () => {
    const stub = installHostStub()
    stub.commands['check_online_status'] = () => true
    stub.services['shell.run'] = () => ({ code: 0, stdout: '2.0.1\r\n', stderr: '' })
    stub.services['updater.check'] = () => ({ shouldUpdate: true, manifest: { version: '2.1.0', date: '2026-01-05', body: '' } })
    stub.services['updater.install'] = () => null
    stub.services['process.relaunch'] = () => null
    stub.files.add('cached-images')

    expect(await invokeCommand('check_online_status')).toBe(true)
    expect(await hostFileExists('cached-images')).toBe(true)
    expect(await hostFileExists('nothing')).toBe(false)
    await hostCreateDir('cached-images')
    expect(await hostRunProgram('powershell', ['-Command', 'x'])).toEqual({ code: 0, stdout: '2.0.1\r\n', stderr: '' })
    expect(await hostCheckUpdate()).toEqual({ shouldUpdate: true, manifest: { version: '2.1.0', date: '2026-01-05', body: '' } })
    await hostInstallUpdate()
    await hostRelaunch()

    expect(stub.calls.map((c) => [c.kind, c.name, c.args])).toEqual([
      ['invoke', 'check_online_status', {}],
      ['service', 'fs.exists', { path: 'cached-images', base: 'appData' }],
      ['service', 'fs.exists', { path: 'nothing', base: 'appData' }],
      ['service', 'fs.createDir', { path: 'cached-images', base: 'appData', recursive: true }],
      ['service', 'shell.run', { program: 'powershell', args: ['-Command', 'x'] }],
      ['service', 'updater.check', {}],
      ['service', 'updater.install', {}],
      ['service', 'process.relaunch', {}],
    ])
  })

  it('rejects with the command error text unchanged', async () => {
    const stub = installHostStub()
    stub.commands.read_file = () => {
      throw 'No such file or directory (os error 2)'
    }
    await expect(invokeCommand('read_file', { filePath: '/x' })).rejects.toBe('No such file or directory (os error 2)')
  })

  it('keeps an offer without a publication time as the host sends it, without a date', async () => {
    const stub = installHostStub()
    stub.services['updater.check'] = () => ({ shouldUpdate: true, manifest: { version: '2.1.0', date: null, body: 'Notes' } })
    expect(await hostCheckUpdate()).toEqual({ shouldUpdate: true, manifest: { version: '2.1.0', date: null, body: 'Notes' } })
  })

  it('answers no update when the host has none', async () => {
    const stub = installHostStub()
    stub.services['updater.check'] = () => ({ shouldUpdate: false })
    expect(await hostCheckUpdate()).toEqual({ shouldUpdate: false })
  })

  it('always gives the app-data folder with its trailing separator', async () => {
    const stub = installHostStub({ separator: '\\', appDataDir: 'C:\\Data\\com.tillora.app' })
    expect(await hostAppDataDir()).toBe('C:\\Data\\com.tillora.app\\')
    stub.services['path.appDataDir'] = () => '/home/t/.local/share/com.tillora.app/'
    expect(await hostAppDataDir()).toBe('/home/t/.local/share/com.tillora.app/')
  })

  it('hands listeners the event record and gives back the stop function', async () => {
    const stub = installHostStub()
    const seen: unknown[] = []
    let stopped = false
    stub.host.listen = async (event, handler) => {
      handler({ event, id: 1, payload: { htmlContent: '<p/>', copies: 2 } } as never)
      return () => {
        stopped = true
      }
    }
    const stop = await hostListen('print-receipt-silent', (e) => seen.push(e.payload))
    stop()
    expect(seen).toEqual([{ htmlContent: '<p/>', copies: 2 }])
    expect(stopped).toBe(true)
  })

  it('rejects every operation with one clear text outside the till window', async () => {
    removeHostStub()
    for (const op of [
      () => invokeCommand('check_online_status'),
      () => hostFileExists('x'),
      () => hostCreateDir('x'),
      () => hostAppDataDir(),
      () => hostRelaunch(),
      () => hostRunProgram('powershell', []),
      () => hostCheckUpdate(),
      () => hostInstallUpdate(),
      () => hostListen('update-status', () => {}),
    ]) {
      await expect(op()).rejects.toBe(HOST_UNAVAILABLE)
    }
    expect(() => hostAssetUrl('/x')).toThrow()
    expect(errorText(HOST_UNAVAILABLE)).toBe(HOST_UNAVAILABLE)
    expect(errorText(new Error('boom'))).toBe('boom')
  })
})
